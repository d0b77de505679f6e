// The open and save dialog driven as a person drives it: names typed into
// its name field, Open or Save pressed, the boxes it asks answered.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/ui.h"
#include "testing/uitestkit.h"

using namespace plat::ui;
namespace fs = std::filesystem;

namespace {

std::u16string W(const fs::path& p) { return plat::Utf8ToUtf16(p.string()); }

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", (root_.path() / "machine").c_str(), 1);
    for (const fs::path& p : {folder_ / "card.bmp", folder_ / "Other.BMP", folder_ / "notes.txt",
                              folder_ / "my cards" / "été 2024.bmp", folder_ / ".hidden.bmp"}) {
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "BM";
    }
    fs::create_directories(folder_ / "empty");
  }
  void TearDown() override { unsetenv("V350_ROOT"); }
  // A request whose preselected file is the folder's card.bmp.
  FileDialogRequest Request(bool save, DWORD flags) {
    FileDialogRequest r{};
    r.save = save;
    r.initialFile = W(folder_ / "card.bmp");
    r.defaultExtension = u"bmp";
    r.filters = {{u"Card pictures (*.bmp)", u"*.bmp"}, {u"All files (*.*)", u"*.*"}};
    r.filterIndex = 1;
    r.flags = flags;
    return r;
  }
  std::u16string Folder(HWND dialog) {
    ControlState s;
    ReadControl(GetDlgItem(dialog, kFileFolderField), &s);
    return s.text;
  }
  std::vector<std::u16string> Names(HWND dialog) {
    std::vector<std::u16string> names;
    for (const auto& row : ReadListRows(GetDlgItem(dialog, kFileList))) names.push_back(row.at(0) + u" | " + row.at(1));
    return names;
  }
  plat::TempFolderGuard root_{"v350-filedialog-"};
  fs::path folder_ = root_.path() / "pictures";
};

}  // namespace

// Each name typed over the preselected one, and what the dialog makes of it.
TEST_F(FileDialogTest, TheTypedNameIsTheName) {
  struct Case {
    const char* what;
    bool save;
    DWORD flags;
    std::u16string typed;
    std::u16string chosen;  // relative to the folder; empty: the dialog stays
    std::u16string box;     // the box that comes first, answered as below
    int answer;
  };
  const Case cases[] = {
      {"a name in the folder shown", false, OFN_FILEMUSTEXIST, u"card.bmp", u"card.bmp", u"", 0},
      {"blanks and non-ASCII, in a folder", false, OFN_FILEMUSTEXIST, u"my cards/été 2024.bmp",
       u"my cards/été 2024.bmp", u"", 0},
      {"blanks around, quotes", false, OFN_FILEMUSTEXIST, u"  \"card.bmp\" ", u"card.bmp", u"", 0},
      {"an open adds the extension when the name is not there", false, OFN_FILEMUSTEXIST, u"card", u"card.bmp", u"", 0},
      {"a save adds the default extension", true, OFN_OVERWRITEPROMPT, u"new card", u"new card.bmp", u"", 0},
      {"a save keeps an extension given", true, OFN_OVERWRITEPROMPT, u"new.txt", u"new.txt", u"", 0},
      {"a replaced file is asked about: Yes", true, OFN_OVERWRITEPROMPT, u"card", u"card.bmp", u"already exists", IDYES},
      {"a replaced file is asked about: No", true, OFN_OVERWRITEPROMPT, u"card.bmp", u"", u"already exists", IDNO},
      {"no question unless asked", true, 0, u"card.bmp", u"card.bmp", u"", 0},
      {"a missing folder", false, OFN_PATHMUSTEXIST, u"nowhere/card.bmp", u"", u"The path does not exist", IDOK},
      {"a missing file where one must exist", false, OFN_FILEMUSTEXIST, u"gone.bmp", u"", u"File not found", IDOK},
      {"a missing file where none must", false, OFN_PATHMUSTEXIST, u"gone.bmp", u"gone.bmp", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vtest::UiScript script;
    script.Type(kFileNameField, c.typed).Click(IDOK);
    if (!c.box.empty()) script.AnswerBox(c.box, c.answer);
    if (c.chosen.empty()) script.Click(IDCANCEL);
    const FileDialogAnswer a = ShowFileDialogWindow(Request(c.save, c.flags));
    EXPECT_EQ(a.chosen, !c.chosen.empty());
    if (!c.chosen.empty()) {
      EXPECT_EQ(a.path, W(folder_ / plat::PathFromWide(c.chosen)));
    }
    if (!c.box.empty()) {
      EXPECT_EQ(script.Boxes().size(), 1u);
    }
  }
}

// Opens in the preselected file's folder with its name selected; a folder
// typed or picked opens; Up goes back; the type chosen filters the list.
TEST_F(FileDialogTest, FoldersAndTypes) {
  vtest::UiScript script;
  script
      .Do([&](HWND d) {
        EXPECT_EQ(Folder(d), W(folder_));
        EXPECT_EQ(GetFocus(), GetDlgItem(d, kFileNameField));
        DWORD from = 9, to = 9;
        SendMessageW(GetDlgItem(d, kFileNameField), EM_GETSEL, WPARAM(&from), LPARAM(&to));
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, 8u);  // "card.bmp" selected
        EXPECT_EQ(Names(d), (std::vector<std::u16string>{u"empty | File folder", u"my cards | File folder",
                                                           u"card.bmp | BMP File", u"Other.BMP | BMP File"}));
      })
      .Select(kFileTypeList, 1)
      .Do([&](HWND d) { EXPECT_EQ(Names(d).size(), 5u); })  // notes.txt too
      .Type(kFileNameField, u"my cards")
      .Click(IDOK)
      .Do([&](HWND d) {
        EXPECT_EQ(Folder(d), W(folder_ / "my cards"));
        EXPECT_EQ(Names(d), std::vector<std::u16string>{u"été 2024.bmp | BMP File"});
      })
      .Click(kFileUpButton)
      .Select(kFileList, 0)  // "empty", a folder: Open opens it
      .Click(IDOK)
      .Do([&](HWND d) { EXPECT_EQ(Folder(d), W(folder_ / "empty")); })
      .Click(kFileUpButton)
      .Select(kFileList, 2)  // a file picked is the name
      .Do([&](HWND d) {
        ControlState s;
        ReadControl(GetDlgItem(d, kFileNameField), &s);
        EXPECT_EQ(s.text, u"card.bmp");
      })
      .Click(IDOK);
  const FileDialogAnswer a = ShowFileDialogWindow(Request(false, OFN_FILEMUSTEXIST));
  EXPECT_TRUE(a.chosen);
  EXPECT_EQ(a.path, W(folder_ / "card.bmp"));
  EXPECT_EQ(a.filterIndex, 2u);
}

// Without a preselected folder the dialog opens where the last file was
// chosen; Cancel and Escape choose nothing.
TEST_F(FileDialogTest, TheLastFolderIsKeptAndCancelChoosesNothing) {
  {
    vtest::UiScript script;
    script.Type(kFileNameField, W(folder_ / "my cards" / "été 2024.bmp")).Click(IDOK);
    EXPECT_TRUE(ShowFileDialogWindow(Request(false, OFN_FILEMUSTEXIST)).chosen);
  }
  FileDialogRequest r = Request(true, OFN_OVERWRITEPROMPT);
  r.initialFile = u"Card P.ccfg";  // a name without a folder
  vtest::UiScript script;
  script
      .Do([&](HWND d) {
        EXPECT_EQ(Folder(d), W(folder_ / "my cards"));
        ControlState s;
        ReadControl(GetDlgItem(d, kFileNameField), &s);
        EXPECT_EQ(s.text, u"Card P.ccfg");
      })
      .Click(IDCANCEL)
      .Key(0, VK_ESCAPE);
  EXPECT_FALSE(ShowFileDialogWindow(r).chosen);
  EXPECT_FALSE(ShowFileDialogWindow(r).chosen);
}

// GetOpenFileNameW through the test kit's choice: the dialog takes the
// typed path; the caller's buffer gets it with its offsets.
TEST_F(FileDialogTest, TheCallGetsThePathTyped) {
  vtest::UiScript script;
  const std::u16string path = W(folder_ / "my cards" / "été 2024.bmp");
  script.ChooseFile(path);
  WCHAR file[260] = u"card.bmp";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = u"Card pictures (*.bmp)\0*.bmp\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.Flags = OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), path);
  EXPECT_EQ(std::u16string(file + ofn.nFileOffset), u"été 2024.bmp");
  EXPECT_EQ(std::u16string(file + ofn.nFileExtension), u"bmp");
}
