// The C libraries under the export (libxml2, libarchive, OpenSSL) hand out
// handles that must go back through their own free function. One deleter
// names that function once per handle type, so an owner is a plain
// std::unique_ptr and no early return or exception leaks a handle.
#pragma once

#include <memory>

namespace pc {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* handle) const {
    Free(handle);
  }
};

// A handle of type T owned until scope end, freed by Free.
template <typename T, auto Free>
using CHandle = std::unique_ptr<T, Deleter<Free>>;

}  // namespace pc
