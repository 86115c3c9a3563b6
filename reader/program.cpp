// The reader's program entry. Run nested, the code is the host's but the built-in assets are
// the file's: the issue tool rewrites the asset blob inside the program part of zembrot7.dat, so
// the reader takes the blob from the file DOS ran and falls back to its own when the file holds
// none.
#include "reader/program.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/machine/host_files.h"
#include "reader/reader.h"

namespace zembrot::reader {
namespace {

// The blob in `path`'s program part, at its magic; null when there is none whole.
std::unique_ptr<assets::ReaderAssets> assets_in_file(const std::string& path) {
  std::ifstream in(host::to_path(path), std::ios::binary);
  if (!in) return nullptr;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const char* magic = assets::reader_assets.magic;
  size_t at = bytes.find(std::string_view(magic, sizeof assets::reader_assets.magic));
  if (at == std::string::npos || bytes.size() - at < sizeof(assets::ReaderAssets)) return nullptr;
  auto blob = std::make_unique<assets::ReaderAssets>();
  std::memcpy(static_cast<void*>(blob.get()), bytes.data() + at, sizeof(assets::ReaderAssets));
  return blob;
}

}  // namespace

int reader_entry(ProgramContext& context) {
  std::unique_ptr<assets::ReaderAssets> own;
  if (context.machine.nesting() > 0) own = assets_in_file(context.program_file);
  return reader_main(context.machine, context.start.psp, own ? *own : assets::reader_assets);
}

}  // namespace zembrot::reader
