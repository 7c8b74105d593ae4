#pragma once
// TextForm::of: the text form of one host value, as log lines and list texts print it.
//   absent (nullptr, empty optional, null pointer, null smart pointer) -> nullopt
//   bool -> "True"/"False"; integers and enums in decimal; floats by NumberText
//   texts as they are; types with a ToString() member -> its result
//   Protocol Buffers messages -> their JSON text (the runtime's JSON printer)
//   pointers and smart pointers -> the text form of what they point to
// Pure; safe from any thread. Unsupported types fail at compile time.

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/NumberText.h"

namespace google::protobuf {
class Message;
}

namespace TextForm {

// The JSON text of a message (defined where the protobuf runtime is linked).
std::string messageText(const google::protobuf::Message& message);

template <class T> std::optional<std::string> of(const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, std::nullopt_t>) {
    return std::nullopt;
  } else if constexpr (std::is_same_v<U, std::optional<std::string>>) {
    return v;
  } else if constexpr (std::is_same_v<U, bool>) {
    return std::string(v ? "True" : "False");
  } else if constexpr (std::is_same_v<U, char>) {
    return std::string(1, v);
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  } else if constexpr (std::is_array_v<U> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
    return std::string(v);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<U, float>) {
    return NumberText::fromFloat(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    return NumberText::fromDouble(static_cast<double>(v));
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(v);
  } else if constexpr (std::is_enum_v<U>) {
    return std::to_string(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_class_v<U> && std::is_base_of_v<google::protobuf::Message, U>) {
    return messageText(v);
  } else if constexpr (requires { v.ToString(); }) {
    return std::string(v.ToString());
  } else if constexpr (requires { v.has_value(); *v; }) {  // std::optional<T>
    if (!v.has_value()) return std::nullopt;
    return of(*v);
  } else if constexpr (std::is_pointer_v<U> || requires { v.get(); *v; }) {  // raw or smart pointer
    if (!v) return std::nullopt;
    return of(*v);
  } else {
    static_assert(sizeof(U) == 0, "TextForm: this value type has no text form (add ToString())");
  }
}

}  // namespace TextForm
