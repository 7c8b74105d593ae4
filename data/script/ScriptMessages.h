// Messages as scripts hold them, and live views of their list and map fields.
//
// A message handed to scripts lives on its own protobuf arena, owned by the shared_ptr that
// scripts hold. Sub-messages (a `V3` field, list elements) are reached as aliasing
// shared_ptrs into that arena, so a script's reference to one stays valid while the script
// holds it, also after its parent replaces or drops it (the old object is then detached,
// not freed: arena memory is released only with the arena) or after the parent's last other
// holder lets go. Values set from a script (a `V3`, a list element) are copied into the
// message. Script thread only.
#pragma once

#include <google/protobuf/arena.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ScriptMessages {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// A new empty message of `type` on a new arena.
std::shared_ptr<Message> New(const Descriptor* type);
// A copy of `source` on a new arena.
std::shared_ptr<Message> Copy(const Message& source);
// `message` (a message made by New or Copy, or any sub-message of one) as a shared_ptr that
// keeps its arena alive; throws std::logic_error for any other message.
std::shared_ptr<Message> Shared(Message& message);
template <class T>
std::shared_ptr<T> As(std::shared_ptr<Message> m) {
  return std::shared_ptr<T>(m, static_cast<T*>(m.get()));
}

// A live view of one repeated int32 field: changes go straight into the message.
class Int32ListRef {
 public:
  // `message` must live on an arena (New or Copy); anything else throws std::logic_error.
  Int32ListRef(std::shared_ptr<Message> message, const FieldDescriptor* field);
  int32_t Count() const;
  int32_t get_Item(int32_t index) const;
  void set_Item(int32_t index, int32_t value);
  void Add(int32_t value);
  void Insert(int32_t index, int32_t value);
  void RemoveAt(int32_t index);
  bool Remove(int32_t value);
  bool Contains(int32_t value) const;
  int32_t IndexOf(int32_t value) const;
  void Clear();

 private:
  void Check(int32_t index, int32_t limit) const;
  std::shared_ptr<Message> mMessage;
  const FieldDescriptor* mField;
};

// A live view of one repeated message field. Elements read are references into the
// message; elements written are copies; removed elements stay valid, detached.
class MessageListRef {
 public:
  // `message` must live on an arena (New or Copy); anything else throws std::logic_error.
  MessageListRef(std::shared_ptr<Message> message, const FieldDescriptor* field);
  int32_t Count() const;
  std::shared_ptr<Message> get_Item(int32_t index) const;
  void set_Item(int32_t index, const Message& value);
  void Add(const Message& value);
  void Insert(int32_t index, const Message& value);
  void RemoveAt(int32_t index);
  void Clear();
  const Descriptor* ElementType() const { return mField->message_type(); }

 private:
  void Check(int32_t index, int32_t limit) const;
  void CheckType(const Message& value) const;
  void Detach(int32_t index);  // moves element `index` out of the list, keeping it alive
  std::shared_ptr<Message> mMessage;
  const FieldDescriptor* mField;
};

// A live view of one map<int32, int32> field. Writing a present key replaces its value;
// keys enumerate in ascending order.
class Int32MapRef {
 public:
  // `message` must live on an arena (New or Copy); anything else throws std::logic_error.
  Int32MapRef(std::shared_ptr<Message> message, const FieldDescriptor* field);
  int32_t Count() const;
  // Throws std::out_of_range for an absent key.
  int32_t get_Item(int32_t key) const;
  void set_Item(int32_t key, int32_t value);
  void Add(int32_t key, int32_t value) { set_Item(key, value); }
  bool Remove(int32_t key);
  bool ContainsKey(int32_t key) const;
  std::vector<int32_t> Keys() const;
  std::vector<int32_t> Values() const;
  void Clear();

 private:
  int Find(int32_t key) const;
  std::shared_ptr<Message> mMessage;
  const FieldDescriptor* mField;
};

// The sub-message of a singular message field, or null when absent.
std::shared_ptr<Message> GetSubMessage(const std::shared_ptr<Message>& message, const FieldDescriptor* field);
// Stores a copy of `value` (null clears); a previous sub-message is detached, not freed.
void SetSubMessage(Message& message, const FieldDescriptor* field, const Message* value);

}  // namespace ScriptMessages
