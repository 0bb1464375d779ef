#pragma once
// Whole files of the template store in memory, read through the project file
// layer (and so through its fault hook) without zero-filling the buffer first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "project/file_io.hpp"

namespace pixmora::templates {

enum class ReadStatus { Ok, Failed, TooLarge };

class FileBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  friend ReadStatus read_opened(const project::io::File&, std::uint64_t, std::uint64_t, FileBytes&);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads `file` from its start, at most `limit` + 1 bytes: more than `limit`
// is TooLarge. `expected` (the size fstat gave) sizes the buffer; the one
// `out` holds is reused when it is large enough.
ReadStatus read_opened(const project::io::File& file, std::uint64_t expected, std::uint64_t limit, FileBytes& out);

}  // namespace pixmora::templates
