// The stand-in machine's folders. Everything lives under one root:
// $V350_ROOT, else $XDG_DATA_HOME/v350, else ~/.local/share/v350.
#pragma once
#include <filesystem>

namespace plat {

std::filesystem::path RootFolder();
std::filesystem::path SystemFolder();    // the Windows system directory
std::filesystem::path SpoolFolder();     // printers, ports, forms, jobs, printer data
std::filesystem::path RegistryFolder();
std::filesystem::path PublicFolder();    // the folder named by PUBLIC
std::filesystem::path ColourFolder();     // the colour directory
// Pipes, locks and the window-title registry: $XDG_RUNTIME_DIR/v350, else
// <root>/run; a private folder (see MakePrivateFolder).
std::filesystem::path RuntimeFolder();

// Creates the root and its folders (0700). False when a folder cannot be made.
bool EnsureMachineFolders();

// Creates one folder and its parents with mode 0700. A folder that exists
// already must be a folder of this user without group or other access (not
// a link); otherwise the program stops with a message on standard error
// (exit 1) and the folder is left as it is.
bool MakePrivateFolder(const std::filesystem::path& folder);

}  // namespace plat
