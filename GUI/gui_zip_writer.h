// The zip writer of the log bundle: four calls that start an archive file,
// add files to it, finalise it and end the writer, written over libminizip.
//
// A writer that has been ended (or whose add failed half-way) refuses every
// later call. libminizip has no way to drop an archive unfinished: ending a
// writer that was not finalised closes the file with the entries added whole
// so far, and a file whose add broke off half-way stays in it as far as it got.
#pragma once

#include <cstdint>

// Deflate's best compression.
inline constexpr unsigned MZ_BEST_COMPRESSION = 9;

// The writer's record; zero it (mz_zip_archive zip{}) before starting it.
struct mz_zip_archive {
    void* file;  // libminizip's handle while the archive is open
    int state;   // see gui_zip_writer.cpp
};

// Starts a new archive at `path`, replacing a file of that name. Nothing can
// be reserved in front of the archive: `reserve` must be 0.
bool mz_zip_writer_init_file(mz_zip_archive* zip, const char* path, uint64_t reserve);

// Adds the whole file `source` as the entry `name` with the optional comment
// and compression level (bits 0 to 3 of `levelAndFlags`: 0 stores, 1 to 9
// deflate at that level, 10 counts as 9). The entry keeps the file's
// modification time. False when the writer is not open, the source cannot be
// read or the archive cannot be written; a failure after the entry was begun
// leaves the writer refusing every later add and the finalisation.
bool mz_zip_writer_add_file(mz_zip_archive* zip, const char* name, const char* source,
                            const void* comment, uint16_t commentSize, unsigned levelAndFlags);

// Writes the central directory and closes the file. The writer still has to
// be ended.
bool mz_zip_writer_finalize_archive(mz_zip_archive* zip);

// Ends the writer, closing the archive file when it is still open. False when
// there was no writer to end or the file could not be closed cleanly.
bool mz_zip_writer_end(mz_zip_archive* zip);
