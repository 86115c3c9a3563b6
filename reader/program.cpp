// The reader's program entry. Run nested, the code is the host's but the built-in assets are
// the file's: the issue tool rewrites the asset blob inside the program part of zembrot7.dat, so
// the reader takes the blob from the file DOS ran and falls back to its own when the file holds
// none.
#include "reader/program.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/program_file.h"
#include "platform/machine/host_files.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

// How far into the file the blob is looked for: well past any reader executable's size, so
// that neither the library behind the program part nor a huge file is ever read whole.
constexpr uint64_t kMaxProgramPartBytes = 64u << 20;
constexpr size_t kChunkBytes = 64u << 10;

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(host::open_file(path, O_RDONLY)), size_(fd_ >= 0 ? host::size_of(fd_) : -1) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) host::close_file(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  // A regular file that opened.
  bool ok() const { return size_ >= 0; }
  uint64_t size() const { return static_cast<uint64_t>(size_); }
  // Exactly `n` bytes at `offset`, or false.
  bool read_at(uint64_t offset, void* out, size_t n) const {
    return offset <= size() && n <= size() - offset && host::read_at(fd_, offset, out, n);
  }

 private:
  int fd_;
  long long size_;
};

// The offset of the first copy of the blob's magic within the program part, or -1: read in
// chunks that overlap by the magic's length less one, so that a copy across two is found.
int64_t find_magic(const ReadOnlyFile& file) {
  const std::string_view magic(assets::reader_assets.magic, sizeof assets::reader_assets.magic);
  const uint64_t end = std::min(file.size(), kMaxProgramPartBytes);
  std::vector<char> chunk(kChunkBytes);
  for (uint64_t at = 0; at < end; at += kChunkBytes - (magic.size() - 1)) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, end - at));
    if (!file.read_at(at, chunk.data(), n)) break;
    size_t found = std::string_view(chunk.data(), n).find(magic);
    if (found != std::string_view::npos) return static_cast<int64_t>(at + found);
    if (n < kChunkBytes) break;
  }
  return -1;
}

// The blob in `path`'s program part: right behind the stub record in a stub file, else at the
// first copy of its magic in the executable; null when there is none whole.
std::unique_ptr<assets::ReaderAssets> assets_in_file(const std::string& path) {
  ReadOnlyFile file(path);
  if (!file.ok()) return nullptr;
  auto blob = std::make_unique<assets::ReaderAssets>();
  auto blob_at = [&](int64_t at) {
    return at >= 0 && file.read_at(static_cast<uint64_t>(at), blob.get(), sizeof *blob) &&
           std::memcmp(blob->magic, assets::reader_assets.magic, sizeof blob->magic) == 0;
  };
  char stub[kProgramStubBytes];
  bool is_stub = file.read_at(0, stub, sizeof stub) &&
                 std::memcmp(stub, kProgramStubMagic, sizeof kProgramStubMagic) == 0;
  if ((is_stub && blob_at(kProgramStubBytes)) || blob_at(find_magic(file))) return blob;
  return nullptr;
}

}  // namespace

int reader_entry(ProgramContext& context) {
  std::unique_ptr<assets::ReaderAssets> own;
  if (context.machine.nesting() > 0) own = assets_in_file(context.program_file);
  return reader_main(context.machine, context.start.psp, own ? *own : assets::reader_assets);
}

}  // namespace zembrot::reader
