// The walks over the elements of an array built on demand, as the values'
// interface reaches them (see pending.h).
#include "json/pending.h"

#include <algorithm>

namespace pc {

using detail::node_of;

// Defined here, where Pending and KeyIndex are complete types.
Document::Document() = default;
Document::~Document() = default;

void Value::for_each_element(const std::function<void(Value)>& visit) const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Array) return;
  if (doc_->pending) {
    const auto& arrays = doc_->pending->arrays;
    auto at = std::find(arrays.begin(), arrays.end(), index_);
    if (at != arrays.end()) {
      // A deferred array's node is empty, so its position in `arrays` tells the walk which one to
      // find: with node indices {4, 9}, index 9 gives ordinal 1.
      const auto ordinal = static_cast<std::size_t>(at - arrays.begin());
      // The elements share one reused document, so a Value passed to `visit` holds only until that
      // call returns.
      doc_->pending->walk_elements(ordinal, *doc_, &visit);
      return;
    }
  }
  for (Value element : elements()) visit(element);
}

std::size_t Value::elements_to_visit() const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Array) return 0;
  if (doc_->pending) {
    const auto& arrays = doc_->pending->arrays;
    auto at = std::find(arrays.begin(), arrays.end(), index_);
    const auto ordinal = static_cast<std::size_t>(at - arrays.begin());
    // size() would give 0 for a deferred node; 0 here means no count was recorded.
    if (at != arrays.end()) return ordinal < doc_->pending->counts.size() ? doc_->pending->counts[ordinal] : 0;
  }
  return size();
}

void Document::check_rest() const {
  if (!pending) return;
  // A walk cut short by an exception leaves its flag unset, so that array is walked again from its
  // first element.
  for (std::size_t ordinal = 0; ordinal < pending->arrays.size(); ++ordinal)
    if (!pending->checked[ordinal]) pending->walk_elements(ordinal, *this, nullptr);
}

}  // namespace pc
