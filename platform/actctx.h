// Activation contexts: a module's manifest (RT_MANIFEST) made current for
// the calls between ActivateActCtx and DeactivateActCtx. The stand-in
// only tracks how deep a context is activated.
#pragma once
#include "platform/resources.h"
#include "platform/types.h"

using LANGID = WORD;

struct ACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;  // the module file holding the manifest
  USHORT wProcessorArchitecture;
  LANGID wLangId;
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;  // ACTCTX_FLAG_RESOURCE_NAME_VALID: the manifest's id
  LPCWSTR lpApplicationName;
  HMODULE hModule;
};

constexpr DWORD ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID = 0x001;
constexpr DWORD ACTCTX_FLAG_LANGID_VALID = 0x002;
constexpr DWORD ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID = 0x004;
constexpr DWORD ACTCTX_FLAG_RESOURCE_NAME_VALID = 0x008;
constexpr DWORD ACTCTX_FLAG_SET_PROCESS_DEFAULT = 0x010;
constexpr DWORD ACTCTX_FLAG_APPLICATION_NAME_VALID = 0x020;
constexpr DWORD ACTCTX_FLAG_HMODULE_VALID = 0x080;

// INVALID_HANDLE_VALUE (and the last error) when the source has no such
// manifest.
HANDLE CreateActCtxW(const ACTCTXW* actctx);
BOOL ActivateActCtx(HANDLE actctx, ULONG_PTR* cookie);
BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
void ReleaseActCtx(HANDLE actctx);

namespace plat {
// How deep the context is activated now (0 for an unknown handle).
int ActCtxDepth(HANDLE actctx);
// Contexts made and not yet released.
size_t LiveActCtxCount();
}  // namespace plat
