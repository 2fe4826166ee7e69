#pragma once
// What happens to an input file once it has been used: a backup copy in the
// sub-folder "QVN_already_processed" beside it (unless plain deletion was
// asked for while processing runs), then deletion, then the side files the
// capture program writes next to each video.

#include <string>

struct Reporter;

constexpr const char* kBackupFolderName = "QVN_already_processed";

// "dir/QVN_already_processed" for "dir/name.ext".
std::string BackupFolderFor(const std::string& path);

// The path with everything after its last "." replaced ("sun.ser" with "txt"
// gives "sun.txt"); "" when the path has no ".".
std::string SideFilePath(const std::string& path, const char* replacement);

// Copies path into its backup folder. A different earlier file of the same
// name there is kept: the copy then gets the first free or identical name of
// name-1.ext, name-2.ext, ... An identical earlier copy is simply replaced.
// Logs "Unable to create folder to save your data files to!" or "Unable to
// backup your data file to '%s'." and returns false when it fails.
bool BackupInputFile(const std::string& path, const Reporter& reporter, std::string* backupPath = nullptr);

// Disposes of a used input file: backs it up unless both deleteFiles and
// running are true; deletes it; deletes the side files of program
// ("SharpCap": CameraSettings.txt and Histogram.csv; "FireCapture": txt).
// A file whose backup failed is kept in place (with its side files) so that
// nothing is lost; returns false then, true otherwise.
bool DisposeOfInputFile(const std::string& path, bool deleteFiles, bool running, const char* program,
                        const Reporter& reporter);
