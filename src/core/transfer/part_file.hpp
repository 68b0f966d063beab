// The ".part" a media transfer fills: opened for the chosen target, written
// at any offset by any connection, and at the end closed and placed under
// its name, kept with its validator for a later run, or removed.
#pragma once

#include "core/platform/files.hpp"
#include "core/transfer/piece_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

class PartFile {
  public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // The bytes of the ".part" a stopped run kept for `target` that an answer
    // naming `validator` for a file of `size` bytes continues: the same
    // version, shorter than the file and not empty, one stretch from byte 0
    // (no record of pieces beside it); 0 otherwise.
    static std::int64_t KeptSize(const std::string& target, std::string_view validator,
                                 std::int64_t size);
    // The stretches written of a ".part" filled by several connections that
    // an answer naming `validator` for a file of `size` bytes continues: the
    // same version, a ".part" of the whole size and a sound record of its
    // pieces beside it; nothing otherwise.
    static std::optional<std::vector<ByteRange>>
    KeptPieces(const std::string& target, std::string_view validator, std::int64_t size);

    // Opens target + ".part" as `start` says; a validator and a record of
    // pieces kept beside it go,
    // since the file no longer stands as it was stopped.
    bool Open(const std::string& target, FileStart start);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    bool Write(std::string_view bytes, std::int64_t offset);
    bool Resize(std::int64_t size);
    // Reserves `size` bytes, so that every connection writes at its own place.
    bool Reserve(std::int64_t size);
    // Closes the file; false when the last bytes did not reach the disk.
    bool Close();

    // Whether a ".part" for `target` was kept with its validator beside it.
    static bool KeptFor(const std::string& target);

    // Writes `validator` beside the ".part" of `target`: the bytes in it are
    // of that version and continue from its end. The ".part" may stay open.
    void KeepFor(const std::string& target, const std::string& validator) const;
    // Writes the record of the stretches `written` (of a file of `size`
    // bytes) beside the ".part" of `target`, whole or not at all; false when
    // it could not be written.
    static bool KeepPieces(const std::string& target, std::int64_t size,
                           const std::vector<ByteRange>& written);
    // The ".part" is one stretch from byte 0 again: no record of pieces.
    static void ForgetPieces(const std::string& target);
    // The ".part" no longer continues as it stands: its validator and its
    // record of pieces go.
    static void ForgetFor(const std::string& target);
    void Remove() const;

  private:
    int fd_ = -1;
    std::string path_;
};

} // namespace tarnix
