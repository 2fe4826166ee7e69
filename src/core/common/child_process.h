#pragma once
// Running another program as a child process, from an argument vector
// (never through a shell, so no file or folder name can change the command).

#include <string>
#include <vector>

// The path of an executable: first in the folders given, then on the PATH;
// "" when there is none.
std::string FindProgram(const std::string& name, const std::vector<std::string>& firstFolders);

// Runs argv[0] with the arguments in workingFolder ("" for the current one)
// and waits for it; its standard output and error go nowhere. true when it could be started; exitCode is its exit
// status (128 + the signal when a signal ended it). error says why it could
// not be started.
bool RunProgram(const std::vector<std::string>& argv, const std::string& workingFolder, int& exitCode,
                std::string& error);
