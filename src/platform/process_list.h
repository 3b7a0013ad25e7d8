// The process list, and ending processes by their executable's name.
//
// An update run first ends every running copy of two editions' programs.
// Those programs run under Wine, so a process is looked at the way both Wine
// and native programs show themselves in /proc:
//   - the executable the kernel started (/proc/PID/exe): a native program's
//     path; for a Wine process the Wine loader;
//   - the first argument (/proc/PID/cmdline): Wine puts the program's Windows
//     path there ("C:\Program Files\HintForge\Hfb2002.exe");
//   - the kernel's name for it (/proc/PID/comm): Wine sets the program's file
//     name; the kernel keeps at most 15 bytes of it.
// A process matches a name when, ignoring letter case, the name equals the
// whole path or its file-name part (after the last "\" or "/") of the first
// two, or equals the kernel's name.
//
// Only processes of the same user are ended (the effective user owning the
// process), never the calling process, and at once: SIGKILL, the immediate
// kill that Windows' terminate is (there is no exit code 0 to give on Linux).
// A process that cannot be read or signalled is skipped, as are processes
// that end while the list is taken, and processes that are ending already:
// a zombie its parent has not reaped yet, or one with a kill pending. So a
// second call right after the first counts none of those again.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace hf {

struct ProcessInfo {
  pid_t pid = 0;
  uid_t uid = 0;              // the effective user owning the process
  std::string executable;     // /proc/PID/exe; "" when it cannot be read
  std::string firstArgument;  // argv[0]; "" for kernel threads and zombies
  std::string kernelName;     // /proc/PID/comm
  char state = '?';           // the kernel's state letter (/proc/PID/stat): 'R', 'S', ..., 'Z' ended
};

// Every process the system lists at this moment.
std::vector<ProcessInfo> SnapshotProcesses();

bool ProcessMatchesExeName(const ProcessInfo& process, std::string_view exeName);

// Whether the process has ended or is about to: a zombie, dead, or with
// SIGKILL pending.
bool IsProcessEnding(const ProcessInfo& process);

// Ends every process of this user, other than the caller, that matches
// `exeName` and is not ending already; returns how many were signalled.
// Failures are ignored.
int TerminateProcessesByExeName(std::string_view exeName);

}  // namespace hf
