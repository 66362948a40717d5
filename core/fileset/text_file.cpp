/*
 * Writes through a TemporaryFile, so a failed write leaves an existing target untouched.
 */
#include "fileset/text_file.h"

#include "fileset/temporary_file.h"

namespace pc {

void write_text_file(const std::string& path, std::string_view text) {
  TemporaryFile part(path);
  part.write(text);
  part.commit();
}

}  // namespace pc
