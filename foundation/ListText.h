#pragma once
// List texts of CoreExtensions: "[" + the items' text forms (TextForm::of) joined by "," + "]",
// no blanks. The list forms expect every item present and throw std::invalid_argument for an
// absent one; the array forms print "null" for an absent element and for an absent array.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/TextForm.h"

namespace CoreExtensions {

namespace detail {
template <class T> struct IsSpan : std::false_type {};
template <class E, size_t N> struct IsSpan<std::span<E, N>> : std::true_type {};
}  // namespace detail

// List form: any list, typed or loosely typed (vector, list, message repeated field, ...).
template <class L>
  requires(!detail::IsSpan<std::remove_cvref_t<L>>::value) && requires(const L& l) {
    std::begin(l);
    std::end(l);
  }
std::string toString(const L& list) {
  std::string out = "[";
  size_t index = 0;
  for (const auto& item : list) {
    auto text = TextForm::of(item);
    if (!text) throw std::invalid_argument("toString: list item " + std::to_string(index) + " is absent");
    if (index++ > 0) out += ',';
    out += *text;
  }
  return out + "]";
}

// Array forms.
template <class E, size_t N> std::string toString(std::span<E, N> arry) {
  std::string out = "[";
  for (size_t i = 0; i < arry.size(); ++i) {
    if (i > 0) out += ',';
    auto text = TextForm::of(arry[i]);
    out += text ? *text : "null";
  }
  return out + "]";
}
template <class E> std::string toString(const std::vector<E>* arry) {
  if (!arry) return "null";
  return toString(std::span<const E>(*arry));
}

}  // namespace CoreExtensions
