/*
 * Locates executables and runs one as a child with posix_spawn from an argument vector, waiting
 * for it to end. RunProgram takes argv[0] as a path and does not search the PATH, so FindProgram's
 * result is meant to go there. The child's output streams go to /dev/null.
 */
#include "core/common/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

bool IsExecutable(const std::string& path) {
  struct stat info;
  // stat follows symbolic links. Only a regular file with execute permission for this process
  // counts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::vector<std::string>& firstFolders) {
  for (const std::string& folder : firstFolders) {
    const std::string path = folder + "/" + name;
    if (IsExecutable(path)) return path;
  }
  const char* path = getenv("PATH");
  // Without a PATH variable, /usr/bin and /bin are searched.
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // Using <= lets the last entry be read even when it is empty. Empty entries are skipped, not
  // taken as the current folder.
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    if (!folder.empty() && IsExecutable(folder + "/" + name)) return folder + "/" + name;
    at = end + 1;
  }
  return std::string();
}

bool RunProgram(const std::vector<std::string>& argv, const std::string& workingFolder, int& exitCode,
                std::string& error) {
  exitCode = -1;
  if (argv.empty()) {
    error = "no program to run";
    return false;
  }
  std::vector<char*> args;
  // posix_spawn takes non-const strings. Those of argv stay alive until the spawn has returned.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change happens in the child before exec, so the parent's current folder stays as it
  // is.
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns its error number rather than setting errno, hence strerror(started).
  const int started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    error = "Unable to start '" + argv[0] + "': " + strerror(started);
    return false;
  }
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure gives up on the child.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = "Lost the child process of '" + argv[0] + "'";
      return false;
    }
  }
  // A child killed by signal 9 reports 137. A status that is neither an exit nor a signal gives
  // 128.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return true;
}
