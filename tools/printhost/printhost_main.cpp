// v350print: prints a page description on a queue of the stand-in machine
// through the render plug-in, as Unidrv would, and can show the job's
// card data stream.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ending.h"
#include "platform/signals.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "tools/cardstream/cards.h"
#include "tools/printhost/cardpanels.h"
#include "tools/printhost/pagedesc.h"
#include "printerlink/printerport.h"
#include "tools/printhost/printhost.h"

namespace {

// What was wrong with the command line, then how it goes.
int Usage(const std::string& why) {
  std::fprintf(stderr, "v350print: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: v350print [--summary] [--no-deliver] [--plugin PATH] PRINTER DESCRIPTION\n"
               "       v350print --show-job PRINTER JOBID [--panels DIR]\n");
  return 1;
}

// The description's bytes (a file or a pipe); else the errno value.
int ReadDescription(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;  // a folder: EISDIR
      break;
    }
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  return error;
}

int ShowJob(const std::u16string& printer, DWORD jobId) {
  // Read in pieces: a job of many copies is not held whole.
  cardstream::StreamSummary stream;
  if (!plat::ReadSpoolJobData(printer, jobId, [&](const BYTE* bytes, size_t n) {
        stream.Feed(bytes, n);
        return true;
      })) {
    std::fprintf(stderr, "v350print: %s\n", cardpanels::UnreadableJob(printer, jobId).c_str());
    return 2;
  }
  std::vector<std::string> summary;
  std::string error;
  if (!stream.Finish(summary, error)) {
    std::fprintf(stderr, "v350print: the job's stream is malformed: %s\n", error.c_str());
    return 2;
  }
  std::printf("job %u: %zu bytes\n", unsigned(jobId), stream.Size());
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  return 0;
}

int Main(std::vector<std::string> args) {
  bool summary = false, deliver = true;
  std::string plugin;
  std::vector<std::string> rest;
  std::string panels;  // --panels DIR: the shown job's panels as PNG files
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--panels") panels = args[i + 1], args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--summary") {
      summary = true;
    } else if (args[i] == "--no-deliver") {
      deliver = false;
    } else if (args[i] == "--plugin") {
      if (i + 1 >= args.size()) return Usage("--plugin needs a PATH");
      plugin = args[++i];
    } else if (args[i] == "--show-job") {
      if (i + 2 >= args.size()) return Usage("--show-job needs a PRINTER and a JOBID");
      if (i + 3 < args.size()) return Usage("unexpected " + args[i + 3] + " after --show-job PRINTER JOBID");
      char* end = nullptr;
      const std::string& number = args[i + 2];
      unsigned long id = std::strtoul(number.c_str(), &end, 10);
      if (number.empty() || number[0] < '0' || number[0] > '9' || !end || *end || id == 0 || id > 0xFFFFFFFFul)
        return Usage("bad job id " + number + " (a number from 1 to 4294967295)");
      if (std::string bad = plat::NotUtf8("the printer name", args[i + 1]); !bad.empty()) return Usage(bad);
      if (!panels.empty()) return cardpanels::ShowJobPanels(plat::Utf8ToUtf16(args[i + 1]), uint32_t(id), panels);
      return ShowJob(plat::Utf8ToUtf16(args[i + 1]), DWORD(id));
    } else if (args[i] == "--panels") {
      return Usage("--panels needs a folder (DIR)");
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("unknown option " + args[i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (!panels.empty()) return Usage("--panels goes with --show-job");
  if (rest.size() < 2) return Usage(rest.empty() ? "a PRINTER and a DESCRIPTION file are needed" : "a DESCRIPTION file is needed");
  if (rest.size() > 2) return Usage("unexpected " + rest[2] + " after PRINTER DESCRIPTION");
  if (std::string bad = plat::NotUtf8("the printer name", rest[0]); !bad.empty()) return Usage(bad);
  if (std::string bad = plat::NotUtf8("the description's file name (the document's name)",
                                      std::filesystem::path(rest[1]).filename().string());
      !bad.empty())
    return Usage(bad);
  std::string text;
  if (const int why = ReadDescription(rest[1], text)) {
    std::fprintf(stderr, "v350print: cannot read %s: %s\n", rest[1].c_str(), std::strerror(why));
    return 1;
  }
  plat::unidrv::HostOptions options;
  options.printer = plat::Utf8ToUtf16(rest[0]);
  std::string error;
  if (!plat::unidrv::ParsePageDescription(text, &options.description, &error)) {
    std::fprintf(stderr, "v350print: %s: %s\n", rest[1].c_str(), error.c_str());
    return 1;
  }
  options.pictureFolder = std::filesystem::path(rest[1]).parent_path();
  if (!plugin.empty()) options.plugin = plugin;
  // The job is spooled first and said so; then it is delivered.
  options.deliver = false;
  std::filesystem::path name = std::filesystem::path(rest[1]).filename();
  options.documentName = plat::Utf8ToUtf16(name.string());
  // Ctrl+C or SIGTERM while the job is written deletes it (the host stops at
  // the next page; while the driver starts the document, possibly waiting for
  // the status monitor's answer, at once). While it is delivered, the
  // connection ends with a reset, so the printer sees a broken job, and the
  // job stays; once the printer has acknowledged every byte the job ends as
  // delivered. At any other time the program ends at once.
  static plat::unidrv::HostInterrupt interrupt;
  options.interrupt = &interrupt;
  plat::WatchTerminationSignals([](int signal) {
    interrupt.requested = true;
    if (const DWORD job = interrupt.deliveringJob) {
      uint64_t acked = 0;
      switch (printerlink::StopDelivery(interrupt.delivery, &acked)) {
        case printerlink::DeliveryStop::Delivered: return;  // the printer has every byte: the job ends as delivered
        case printerlink::DeliveryStop::Stopped:
          std::fprintf(stderr,
                       "v350print: delivery of job %u stopped: the printer acknowledged %llu of %llu bytes; the job is "
                       "kept\n",
                       unsigned(job), static_cast<unsigned long long>(acked),
                       static_cast<unsigned long long>(interrupt.delivery.length.load()));
          break;
        case printerlink::DeliveryStop::NoConnection:
          std::fprintf(stderr, "v350print: delivery of job %u stopped before a connection was open; the job is kept\n",
                       unsigned(job));
          break;
      }
      std::fflush(stderr);
      plat::ExitNow(3);
    }
    if (!interrupt.jobOpen) plat::ExitNow(128 + signal);
    if (plat::unidrv::AbortStartingJob(interrupt)) {
      std::fputs("v350print: interrupted: the job was deleted\n", stderr);
      plat::ExitNow(2);
    }
  });
  plat::unidrv::HostResult r = plat::unidrv::RunPrintHost(options);
  for (const std::string& w : r.warnings) std::fprintf(stderr, "v350print: warning: %s\n", w.c_str());
  if (r.exitCode != 0) {
    // A line's fault names the description it is in, as the parser's do.
    const std::string where = r.message.rfind("line ", 0) == 0 ? rest[1] + ": " : std::string();
    std::fprintf(stderr, "v350print: %s%s\n", where.c_str(), r.message.c_str());
    return r.exitCode;
  }
  // From here a stop is a stop of the delivery: the job stays.
  if (deliver) interrupt.deliveringJob = r.jobId;
  std::printf("job %u spooled on %s\n", unsigned(r.jobId), rest[0].c_str());
  std::fflush(stdout);
  if (deliver) {
    bool sent = false;
    std::string why;
    size_t bytes = 0;
    const bool delivered = !interrupt.requested &&
                           plat::unidrv::DeliverJob(options.printer, r.jobId, &why, &sent, &bytes, &interrupt.delivery);
    if (!delivered) {
      // A stop cuts the connection's waits short; the stopping side says so
      // and ends the program.
      for (int i = 0; i < 100 && plat::EndRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      interrupt.deliveringJob = 0;
      if (why.empty()) why = "interrupted before delivery; the job is kept";
      std::fprintf(stderr, "v350print: job %u on %s not delivered: %s\n", unsigned(r.jobId), rest[0].c_str(),
                   why.c_str());
      return 3;
    }
    if (sent) std::printf("delivered %zu bytes to %s\n", bytes, why.c_str());
  }
  // Out before the summary: a signal from here on ends the program at once
  // (until then a signal finds the job delivered and lets this go on).
  std::fflush(stdout);
  interrupt.deliveringJob = 0;
  if (summary) {
    int s = ShowJob(options.printer, r.jobId);
    if (s != 0) return s;
  }
  return r.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "v350print: %s\n", e.what());
    return 1;
  }
}
