#pragma once
// The ways an input file is put away once its fate is decided
// (core/app/capture_lifecycle.h decides): deleted, moved into the sub-folder
// "QVN_already_processed" beside it, or copied there and kept in place; then
// the side files the capture program writes next to each video are deleted.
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
  bool watched = false;  // from the watched folder: its fate is decided once it has been used
  bool whole = true;     // false: taken incomplete after the long wait (copied, never removed)
  // The file held open while a job works on it (videos), so that a capture
  // replaced under its name in the meantime can still be backed up.
  std::shared_ptr<const OpenFile> held;
};

// The input file of path as it is now; watched: from the watched folder.
InputFile TakeInputFile(const std::string& path, bool watched);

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

enum class DisposalMode {
  Delete,       // removed outright, no backup
  Move,         // into the backup folder (a rename, or a copy across file systems)
  CopyAndKeep,  // a copy into the backup folder; the original stays
};

enum class Disposal {
  Done,       // backed up (or deleted) and the side files removed
  Kept,       // the backup failed: the file stays where it is
  Changed,    // not the file that was loaded: left for the next tick (a held one is
              // copied into the backup folder: NeedsCopy)
  NeedsCopy,  // the backup is a copy to run with CopyToBackup, then FinishBackup
};

// Puts a used input file away as mode says; then (unless it is kept) the
// side files of program ("SharpCap": CameraSettings.txt and Histogram.csv;
// "FireCapture": txt). Logs "Unable to create folder to save
// your data files to!", "Unable to backup your data file to '%s'." and
// "DeleteImage: Unable to delete '%s'." at every level. For NeedsCopy, copy
// describes the copy to make.
Disposal DisposeOfInputFile(const InputFile& file, DisposalMode mode, const char* program, const Reporter& reporter,
                            BackupCopy* copy);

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
