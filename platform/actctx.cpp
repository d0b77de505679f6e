/*
 * Keeps a process-wide registry of activation contexts under one mutex. CreateActCtxW checks that
 * the requested module holds the manifest id, then registers a new Context whose address serves as
 * the handle. ActivateActCtx raises that context's depth and hands out a cookie mapped back to the
 * handle. DeactivateActCtx resolves the cookie, lowers the depth if the context is still
 * registered, and forgets the cookie. ReleaseActCtx drops the context. ActCtxDepth and
 * LiveActCtxCount read this state.
 */
#include "platform/actctx.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/text.h"

namespace {

struct Context {
  int depth = 0;
};

struct Contexts {
  std::mutex mutex;
  std::map<HANDLE, std::unique_ptr<Context>> live;
  std::map<ULONG_PTR, HANDLE> cookies;  // activation cookie -> its context
  ULONG_PTR nextCookie = 1;
};
Contexts& All() {
  // Created with new and never deleted, so the registry stays usable even during static
  // destruction.
  static auto* all = new Contexts;
  return *all;
}

// True when the module file holds a manifest of that id.
bool HasManifest(const ACTCTXW* request) {
  // Without RESOURCE_NAME_VALID the manifest id 1 is used; string names are refused.
  LPCWSTR name = (request->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ? request->lpResourceName : MAKEINTRESOURCEW(1);
  if (!IS_INTRESOURCE(name)) return false;
  if (request->dwFlags & ACTCTX_FLAG_HMODULE_VALID)
    return FindResourceW(request->hModule, name, RT_MANIFEST) != nullptr;
  if (!request->lpSource) return false;
  // The source path is read as at most 4096 UTF-16 units, and the module is loaded only for the
  // lookup.
  HMODULE module = plat::LoadModule(plat::Utf16ToUtf8(plat::ViewOf(request->lpSource, 4096)));
  if (!module) return false;
  const bool found = FindResourceW(module, name, RT_MANIFEST) != nullptr;
  plat::FreeModule(module);
  return found;
}

}  // namespace

HANDLE CreateActCtxW(const ACTCTXW* request) {
  if (!request || request->cbSize < sizeof(ACTCTXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!HasManifest(request)) {
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return INVALID_HANDLE_VALUE;
  }
  auto context = std::make_unique<Context>();
  HANDLE handle = context.get();
  std::lock_guard<std::mutex> lock(All().mutex);
  All().live[handle] = std::move(context);
  return handle;
}

BOOL ActivateActCtx(HANDLE actctx, ULONG_PTR* cookie) {
  std::lock_guard<std::mutex> lock(All().mutex);
  auto it = All().live.find(actctx);
  if (it == All().live.end() || !cookie) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++it->second->depth;
  *cookie = All().nextCookie++;
  All().cookies[*cookie] = actctx;
  return TRUE;
}

BOOL DeactivateActCtx(DWORD, ULONG_PTR cookie) {
  std::lock_guard<std::mutex> lock(All().mutex);
  auto c = All().cookies.find(cookie);
  if (c == All().cookies.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A cookie whose context has already been released still deactivates and succeeds.
  if (auto it = All().live.find(c->second); it != All().live.end()) --it->second->depth;
  All().cookies.erase(c);
  return TRUE;
}

void ReleaseActCtx(HANDLE actctx) {
  std::lock_guard<std::mutex> lock(All().mutex);
  // Destroys the Context; cookies that still name it stay in the map.
  All().live.erase(actctx);
}

namespace plat {

int ActCtxDepth(HANDLE actctx) {
  std::lock_guard<std::mutex> lock(All().mutex);
  auto it = All().live.find(actctx);
  return it == All().live.end() ? 0 : it->second->depth;
}

size_t LiveActCtxCount() {
  std::lock_guard<std::mutex> lock(All().mutex);
  return All().live.size();
}

}  // namespace plat
