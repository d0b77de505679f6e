#include "platform/actctx.h"

#include "platform/errors.h"

HANDLE CreateActCtxW(const ACTCTXW* actctx) {
  (void)actctx;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL ActivateActCtx(HANDLE actctx, ULONG_PTR* cookie) {
  (void)actctx;
  if (cookie) *cookie = 0;
  return TRUE;
}

BOOL DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
  (void)flags;
  (void)cookie;
  return TRUE;
}

void ReleaseActCtx(HANDLE actctx) { (void)actctx; }
