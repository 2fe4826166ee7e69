#pragma once
// What happens to an input file once it has been used: it goes into the
// sub-folder "QVN_already_processed" beside it (unless plain deletion was
// asked for while processing runs), then the side files the capture program
// writes next to each video are deleted.
//
// Only the very file that was loaded is disposed of: its identity (device,
// inode, size, time) is taken when it is loaded, and a file that no longer
// matches (a new capture under the same name, or one still growing) is left
// for the watcher's next tick. On the file system of the watched folder the
// backup is a rename: instant, atomic, nothing copied, and whatever a writer
// appends afterwards (a SER timestamp trailer) stays with the file. Across
// file systems it is a copy (through a temporary ".part" name, synced), done
// off the window's thread, after which the original is removed. Nothing is
// ever lost: a failed rename or copy keeps the original where it is.

#include <atomic>
#include <memory>
#include <string>

#include "core/common/file_identity.h"

struct Reporter;

constexpr const char* kBackupFolderName = "QVN_already_processed";

// An input file as the program took it.
struct InputFile {
  std::string path;
  FileIdentity identity;      // when taken; disposal acts on this file only
  bool deleteAfter = false;   // dispose of it once used (files of the watched folder)
  bool keepOriginal = false;  // taken incomplete after the long wait: backed up, never removed
  // The file held open while a job works on it (videos), so that a capture
  // replaced under its name in the meantime can still be backed up.
  std::shared_ptr<const OpenFile> held;
};

// The input file of path as it is now, to be disposed of when deleteAfter.
InputFile TakeInputFile(const std::string& path, bool deleteAfter);

// "dir/QVN_already_processed" for "dir/name.ext".
std::string BackupFolderFor(const std::string& path);

// The path with everything after its last "." replaced ("sun.ser" with "txt"
// gives "sun.txt"); "" when the file name has no ".".
std::string SideFilePath(const std::string& path, const char* replacement);

// A copy into the backup folder that is to run off the window's thread.
struct BackupCopy {
  InputFile file;
  std::string target;          // the backup's final name
  bool removeOriginal = true;  // false for a file kept in place
};

enum class Disposal {
  Done,       // backed up (or deleted) and the side files removed
  Kept,       // the backup failed: the file stays where it is
  Changed,    // not the file that was loaded: left for the next tick (a held one is
              // copied into the backup folder: NeedsCopy)
  NeedsCopy,  // the backup is a copy to run with CopyToBackup, then FinishBackup
};

// Disposes of a used input file: a backup unless both deleteFiles and running
// are true (a file taken incomplete is always backed up and never removed);
// then the side files of program ("SharpCap": CameraSettings.txt and
// Histogram.csv; "FireCapture": txt). Logs "Unable to create folder to save
// your data files to!", "Unable to backup your data file to '%s'." and
// "DeleteImage: Unable to delete '%s'." at every level. For NeedsCopy, copy
// describes the copy to make.
Disposal DisposeOfInputFile(const InputFile& file, bool deleteFiles, bool running, const char* program,
                            const Reporter& reporter, BackupCopy* copy);

// Makes the copy through "<target>.part", synced, then renamed. Stops early
// (removing the partial file) when cancel becomes true. Logs "Unable to
// backup your data file to '%s'." when it fails (not when cancelled).
bool CopyToBackup(const BackupCopy& copy, const std::atomic<bool>* cancel, const Reporter& reporter);

// After a successful copy: removes the original when it is still the file
// that was loaded and removal was asked for, then the side files.
void FinishBackup(const BackupCopy& copy, const char* program, const Reporter& reporter);

// Removes partial copies ("*.part") that an interrupted run left in the
// backup folder of folder. Returns how many were removed.
int RemoveStalePartialBackups(const std::string& folder);
