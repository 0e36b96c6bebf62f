/*
 * Supplies a default whole-file read built on each tree's own Open.
 */
#include "base/fs.h"

namespace base {

const Error ErrNotExist = New("file does not exist");

Error FS::ReadFile(std::string_view path, std::string* out) const {
  std::unique_ptr<ReadCloser> f;
  if (Error err = Open(path, &f)) return err;
  out->clear();
  Error err = ReadAll(*f, out);
  // Closes even after a failed read, whose error then takes precedence.
  Error cerr = f->Close();
  return err ? err : cerr;
}

}  // namespace base
