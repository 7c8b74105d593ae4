#pragma once
// CoreExtensions::valEqual: two Protocol Buffers messages are equal when their JSON text forms
// are equal. Map entries are compared regardless of their order, since the runtime prints maps
// in an order that depends on each map's history. Any thread; throws std::runtime_error when a
// message cannot be printed.

namespace google::protobuf {
class Message;
}

namespace CoreExtensions {

bool valEqual(const google::protobuf::Message& obj, const google::protobuf::Message& to);

}  // namespace CoreExtensions
