#include "platform/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/handle_table.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using plat::detail::KernelObject;

namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\";
constexpr DWORD kDefaultClientTimeout = 5000;

// Example: ".../pipe-x.sock" gives ".../pipe-x.lock".
fs::path LockPathFor(const fs::path& socketPath) {
  fs::path p = socketPath;
  p.replace_extension(".lock");
  return p;
}

// A socket address for a path; a path too long for sun_path goes through
// /proc/self/fd of its opened folder.
struct UnixAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
  int folderFd = -1;
  ~UnixAddress() {
    if (folderFd >= 0) ::close(folderFd);
  }
  // A path longer than sun_path is reached through its folder, opened with O_PATH, as
  // /proc/self/fd/N/name. folderFd must stay open until bind or connect, so it is closed only with
  // the UnixAddress.
  bool Set(const fs::path& path) {
    std::string s = path.string();
    if (s.size() >= sizeof(addr.sun_path)) {
      folderFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folderFd < 0) return false;
      s = "/proc/self/fd/" + std::to_string(folderFd) + "/" + path.filename().string();
      if (s.size() >= sizeof(addr.sun_path)) return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, s.data(), s.size());
    addr.sun_path[s.size()] = '\0';
    // The length counts the terminating NUL.
    length = socklen_t(offsetof(sockaddr_un, sun_path) + s.size() + 1);
    return true;
  }
};

bool PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  // Only a peer running as this effective user or as root is accepted; unreadable credentials
  // reject it.
  return cred.uid == ::geteuid() || cred.uid == 0;
}

// One message into the buffer. 1 read, 0 peer gone, -1 longer than the
// buffer (the rest is discarded), -2 other error.
int ReceiveMessage(int fd, void* buffer, DWORD size, DWORD* done, int flags) {
  // A zero-size read still needs a valid iovec, so a one-byte dummy is used; any non-empty message
  // then reports truncation.
  char dummy;
  iovec iov{size ? buffer : &dummy, size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t n;
  do n = ::recvmsg(fd, &msg, flags | MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  // A reset connection is treated as the peer being gone.
  if (n < 0) return errno == ECONNRESET ? 0 : -2;
  // SEQPACKET discards the rest of an oversized message; done then reports the full buffer size.
  if (msg.msg_flags & MSG_TRUNC) {
    if (done) *done = size;
    return -1;
  }
  // A zero-byte receive is taken as the peer having gone.
  if (n == 0) return 0;
  if (done) *done = DWORD(n);
  return 1;
}

bool SendMessage(int fd, const void* buffer, DWORD size, DWORD* done) {
  // An empty write succeeds without sending and leaves done untouched.
  if (size == 0) return true;
  ssize_t n;
  // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as ERROR_NO_DATA, instead of raising
  // SIGPIPE.
  do n = ::send(fd, buffer, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_NO_DATA);
    return false;
  }
  if (done) *done = DWORD(n);
  return true;
}

class PipeClient : public KernelObject {
 public:
  explicit PipeClient(int fd) : fd_(fd) {}
  ~PipeClient() override { ::close(fd_); }

  // The client socket is blocking after connect, so this waits until a whole message arrives.
  bool Read(void* buffer, DWORD size, DWORD* done) override {
    switch (ReceiveMessage(fd_, buffer, size, done, 0)) {
      case 1: return true;
      case -1: SetLastError(ERROR_MORE_DATA); return false;
      default: SetLastError(ERROR_BROKEN_PIPE); return false;
    }
  }
  bool Write(const void* buffer, DWORD size, DWORD* done) override { return SendMessage(fd_, buffer, size, done); }
  bool Flush() override { return true; }

 private:
  int fd_;
};

class PipeServer : public KernelObject {
 public:
  PipeServer(int listenFd, std::unique_ptr<plat::SingleInstanceLock> lock, int stopFd, fs::path socketPath)
      : listenFd_(listenFd), lock_(std::move(lock)), stopFd_(stopFd), socketPath_(std::move(socketPath)) {}
  // The socket is unlinked while the lock is still held, so a new server, which must take the lock
  // first, cannot have its fresh socket removed.
  ~PipeServer() override {
    if (connFd_ >= 0) ::close(connFd_);
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());  // still ours: the lock is held
    lock_.reset();
    ::close(stopFd_);
  }

  void Stop() {
    stopped_ = true;
    uint64_t one = 1;
    // Nothing ever reads the eventfd, so its counter stays non-zero and every later poll sees
    // stopFd as readable.
    [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof(one));
  }
  void OnClose() override { Stop(); }
  void SetClientTimeout(DWORD ms) { clientTimeout_ = ms; }

  // Blocks until a client from an allowed user is accepted or Stop is called. While a client is
  // attached it fails with ERROR_PIPE_CONNECTED until Disconnect.
  bool Connect() {
    if (stopped_) return Aborted();
    if (connFd_ >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return false;
    }
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (stopped_ || r < 0) return Aborted();
      // The listening socket is non-blocking, so a client that left between poll and accept gives
      // EAGAIN and the loop waits again.
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
        // When descriptors or memory run out, the loop backs off 50 ms and retries instead of
        // spinning or failing.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        SetLastError(ERROR_BAD_PIPE);
        return false;
      }
      // A rejected peer is closed silently and the server keeps waiting.
      if (!PeerAllowed(fd)) {
        ::close(fd);
        continue;
      }
      connFd_ = fd;
      return true;
    }
  }

  bool Disconnect() {
    if (connFd_ >= 0) ::close(connFd_);
    connFd_ = -1;
    return true;
  }

  bool Read(void* buffer, DWORD size, DWORD* done) override {
    if (stopped_) return Aborted();
    if (connFd_ < 0) return NotConnected();
    // The wait is bounded by the client timeout; on time-out the client is dropped, so the next
    // Connect can accept another.
    switch (WaitConnection(POLLIN)) {
      case 0: break;
      case 1: Disconnect(); SetLastError(ERROR_SEM_TIMEOUT); return false;
      default: return Aborted();
    }
    // MSG_DONTWAIT because poll has already reported readiness; a wake-up with nothing queued
    // gives ERROR_NO_DATA rather than a broken pipe.
    switch (ReceiveMessage(connFd_, buffer, size, done, MSG_DONTWAIT)) {
      case 1: return true;
      // An oversized message drops the client here, whereas PipeClient::Read keeps its connection.
      case -1: Disconnect(); SetLastError(ERROR_MORE_DATA); return false;
      // The closed connection stays attached until the caller calls Disconnect.
      case 0: SetLastError(ERROR_BROKEN_PIPE); return false;
      default:
        if (errno == EAGAIN) {  // woken without a message
          SetLastError(ERROR_NO_DATA);
          return false;
        }
        SetLastError(ERROR_BROKEN_PIPE);
        return false;
    }
  }

  // Waits for room to send under the same client timeout and drops the client on time-out.
  bool Write(const void* buffer, DWORD size, DWORD* done) override {
    if (connFd_ < 0) return NotConnected();
    switch (WaitConnection(POLLOUT)) {
      case 0: break;
      case 1: Disconnect(); SetLastError(ERROR_SEM_TIMEOUT); return false;
      default: return Aborted();
    }
    return SendMessage(connFd_, buffer, size, done);
  }
  bool Flush() override { return true; }

 private:
  // 0 ready (or peer gone), 1 timed out, 2 stopped.
  int WaitConnection(short events) {
    for (;;) {
      pollfd fds[2] = {{connFd_, events, 0}, {stopFd_, POLLIN, 0}};
      DWORD timeout = clientTimeout_;
      // INFINITE becomes poll's -1; any other value is clamped to int, for example the default
      // 5000 ms.
      int r = ::poll(fds, 2, timeout == INFINITE ? -1 : int(std::min<DWORD>(timeout, INT32_MAX)));
      if (r < 0 && errno == EINTR) continue;
      // A stop takes precedence even when the connection is ready as well.
      if (stopped_ || r < 0) return 2;
      // Hang-up and error are reported by poll regardless of the requested events, so a gone peer
      // counts as ready and the following receive or send reports it.
      if (r == 0) return 1;
      return 0;
    }
  }
  static bool Aborted() {
    SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  static bool NotConnected() {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return false;
  }

  int listenFd_;
  std::unique_ptr<plat::SingleInstanceLock> lock_;
  int stopFd_;
  int connFd_ = -1;
  fs::path socketPath_;
  // Atomic because Stop and SetClientTimeout run on other threads while a call is blocked here.
  std::atomic<bool> stopped_{false};
  std::atomic<DWORD> clientTimeout_{kDefaultClientTimeout};
};

}  // namespace

namespace plat {

bool IsPipeName(std::u16string_view name) {
  // The prefix is compared without case, and something must follow it: "\\.\PIPE\x" qualifies, but
  // "\\.\pipe\" alone does not.
  return name.size() > kPipePrefix.size() && EqualNoCase(name.substr(0, kPipePrefix.size()), kPipePrefix);
}

fs::path PipeSocketPath(std::u16string_view pipeName) {
  if (!IsPipeName(pipeName)) return {};
  // The part after the prefix is escaped into the file stem: RuntimeFolder/pipe-<escaped>.sock.
  return RuntimeFolder() / ("pipe-" + detail::EscapedFileStem(pipeName.substr(kPipePrefix.size())) + ".sock");
}

// Only server handles qualify; any other handle gives false without setting a last error.
bool SetPipeClientTimeout(HANDLE serverPipe, DWORD milliseconds) {
  auto server = detail::FindHandleAs<PipeServer>(serverPipe);
  if (!server) return false;
  server->SetClientTimeout(milliseconds);
  return true;
}

bool StopPipeServer(HANDLE serverPipe) {
  auto server = detail::FindHandleAs<PipeServer>(serverPipe);
  if (!server) return false;
  server->Stop();
  return true;
}

// Two bytes per unit, low byte first: u"A" becomes 0x41 0x00.
std::string EncodeUtf16Le(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

std::u16string DecodeUtf16Le(const void* bytes, size_t size) {
  auto* p = static_cast<const uint8_t*>(bytes);
  std::u16string out;
  out.reserve(size / 2);
  // A trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < size; i += 2) out += char16_t(p[i] | (p[i + 1] << 8));
  return out;
}

bool WritePipeText(HANDLE pipe, std::u16string_view text, bool withNul) {
  try {
    std::string bytes = EncodeUtf16Le(text);
    if (withNul) bytes.append(2, '\0');
    // Anything longer cannot be described by a DWORD length.
    if (bytes.size() > UINT32_MAX) return false;
    DWORD written = 0;
    // A short write counts as failure.
    return WriteFile(pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

bool ReadPipeText(HANDLE pipe, size_t maxBytes, std::u16string& text) {
  try {
    // The buffer is capped at the DWORD range, and one ReadFile call returns at most one message.
    std::vector<uint8_t> buffer(std::min<size_t>(maxBytes, UINT32_MAX));
    DWORD read = 0;
    if (!ReadFile(pipe, buffer.data(), DWORD(buffer.size()), &read, nullptr)) return false;
    text = DecodeUtf16Le(buffer.data(), read);
    return true;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

namespace detail {

HANDLE OpenPipeClient(std::u16string_view name) {
  fs::path path = PipeSocketPath(name);
  UnixAddress address;
  if (path.empty() || !address.Set(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Non-blocking for the connect, so a full backlog gives EAGAIN, mapped to ERROR_PIPE_BUSY,
  // instead of waiting; blocking mode is restored afterwards.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  int r;
  do r = ::connect(fd, reinterpret_cast<sockaddr*>(&address.addr), address.length);
  while (r < 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    ::close(fd);
    // EAGAIN means busy, EACCES or EPERM means denied, and anything else, such as a stale socket
    // file with no listener, means not found.
    SetLastError(e == EAGAIN ? ERROR_PIPE_BUSY : e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The server's credentials are checked too, so a socket bound by another user is refused.
  if (!PeerAllowed(fd)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  try {
    return AddHandle(std::make_shared<PipeClient>(fd));
  } catch (...) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace detail
}  // namespace plat

// Every argument except the name is ignored. The order is: take the lock, remove any stale socket,
// bind, restrict to 0600, then listen with a backlog of 16.
HANDLE CreateNamedPipeW(const WCHAR* name, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, void*) {
  try {
    std::u16string_view wide = name ? std::u16string_view(name) : std::u16string_view();
    fs::path path = plat::PipeSocketPath(wide);
    UnixAddress address;
    if (path.empty() || !address.Set(path)) {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    // The lock lives as long as the server; Busy means another live server owns the name.
    auto lock = plat::SingleInstanceLock::AtPath(LockPathFor(path));
    if (!lock->Acquired()) {
      SetLastError(lock->Busy() ? ERROR_PIPE_BUSY : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    ::unlink(path.c_str());  // left by a server that died
    // Non-blocking so accept after poll never blocks; the eventfd is what Stop writes to.
    int listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd < 0 || stopFd < 0 ||
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address.addr), address.length) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd, 16) != 0) {
      if (listenFd >= 0) ::close(listenFd);
      if (stopFd >= 0) ::close(stopFd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // From here the server object owns listenFd, the lock and stopFd, and its destructor removes
    // the socket file.
    HANDLE h = plat::detail::AddHandle(std::make_shared<PipeServer>(listenFd, std::move(lock), stopFd, path));
    return h ? h : INVALID_HANDLE_VALUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL ConnectNamedPipe(HANDLE pipe, void*) {
  auto server = plat::detail::FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return server->Connect() ? TRUE : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
  auto server = plat::detail::FindHandleAs<PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return server->Disconnect() ? TRUE : FALSE;
}

// Mode changes are ignored because every pipe is message-based; only the handle's kind is checked.
BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD*, DWORD*, DWORD*) {
  auto object = plat::detail::FindHandle(pipe);
  if (!std::dynamic_pointer_cast<PipeClient>(object) && !std::dynamic_pointer_cast<PipeServer>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WaitNamedPipeW(const WCHAR* name, DWORD timeout) {
  try {
    fs::path path = plat::PipeSocketPath(name ? std::u16string_view(name) : std::u16string_view());
    if (path.empty()) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    int lockFd = ::open(LockPathFor(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A shared lock fails only while another holder keeps the lock exclusively, which is taken to
    // mean a live server. A missing lock file, or one that can be locked, means no server.
    bool served = lockFd >= 0 && ::flock(lockFd, LOCK_SH | LOCK_NB) != 0;
    if (lockFd >= 0) ::close(lockFd);
    if (!served) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    // Does not wait for a free instance, only pauses briefly: 50 ms for the default wait,
    // otherwise at most 20 ms, so a timeout of 1000 pauses 20 ms.
    DWORD pause = timeout == NMPWAIT_USE_DEFAULT_WAIT ? 50 : std::min<DWORD>(timeout, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
