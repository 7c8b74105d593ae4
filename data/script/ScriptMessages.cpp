/*
 * Makes protobuf messages on arenas owned through shared_ptr, and edits their list, map and
 * sub-message fields by reflection. Handles are aliasing shared_ptrs: they point at a message but
 * count references on its ArenaBox, so the arena goes away with the last handle. A static table
 * from arena address to box lets Shared turn a plain reference back into such a handle. The list
 * and map views cache no contents; their calls go to the message through mMessage and mField.
 * Message elements and sub-messages that leave the tree are released without being freed, which
 * works only because they are on an arena.
 */
#include "data/script/ScriptMessages.h"

#include "data/messages/MessageOps.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <stdexcept>
#include <string>

namespace ScriptMessages {

using google::protobuf::Arena;
using google::protobuf::Reflection;

namespace {

// Arenas made here, so that any message on one can be traced back to its owner.
class ArenaBox : public std::enable_shared_from_this<ArenaBox> {
 public:
  // Registration is by arena address, which stays fixed because the box cannot be copied. Until
  // make_shared has finished, weak_from_this is empty and Of would give null.
  ArenaBox() {
    std::lock_guard<std::mutex> lock(Mutex());
    Boxes()[&arena] = this;
  }
  // The entry is erased before the arena member is destroyed, so a later arena at the same address
  // cannot meet a stale entry.
  ~ArenaBox() {
    std::lock_guard<std::mutex> lock(Mutex());
    Boxes().erase(&arena);
  }
  ArenaBox(const ArenaBox&) = delete;
  ArenaBox& operator=(const ArenaBox&) = delete;

  // Gives null for an unknown arena and for the null arena of a heap message. lock() also gives
  // null when the last owner is gone and the destructor is waiting for the mutex; the raw pointer
  // still holds then, because the entry is erased under that same mutex.
  static std::shared_ptr<ArenaBox> Of(const Arena* a) {
    std::lock_guard<std::mutex> lock(Mutex());
    const auto it = Boxes().find(a);
    return it == Boxes().end() ? nullptr : it->second->weak_from_this().lock();
  }

  Arena arena;

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::unordered_map<const Arena*, ArenaBox*>& Boxes() {
    static std::unordered_map<const Arena*, ArenaBox*> boxes;
    return boxes;
  }
};

std::shared_ptr<Message> OnNewArena(const Message& prototype) {
  auto box = std::make_shared<ArenaBox>();
  Message* m = prototype.New(&box->arena);
  // Shares the count of box but points at m. The message is not deleted by itself; its memory goes
  // with the arena.
  return std::shared_ptr<Message>(box, m);
}

[[noreturn]] void OutOfRange(int32_t index, int32_t count) {
  throw std::out_of_range("index " + std::to_string(index) + " is out of range for a list of " +
                          std::to_string(count));
}

// Runs in the initialiser lists of the views, so a bad message throws before a view exists. A heap
// message is refused because an element released from it would have no owner.
const std::shared_ptr<Message>& OnArena(const std::shared_ptr<Message>& message) {
  if (!message || message->GetArena() == nullptr) {
    throw std::logic_error("live list and map views need a message that lives on an arena");
  }
  return message;
}

}  // namespace

std::shared_ptr<Message> Shared(Message& message) {
  auto box = ArenaBox::Of(message.GetArena());
  if (!box) throw std::logic_error("the message is not one that scripts hold");
  return std::shared_ptr<Message>(box, &message);
}

Int32ListRef::Int32ListRef(std::shared_ptr<Message> message, const FieldDescriptor* field)
    : mMessage(OnArena(message)), mField(field) {}
MessageListRef::MessageListRef(std::shared_ptr<Message> message, const FieldDescriptor* field)
    : mMessage(OnArena(message)), mField(field) {}
Int32MapRef::Int32MapRef(std::shared_ptr<Message> message, const FieldDescriptor* field)
    : mMessage(OnArena(message)), mField(field) {}

std::shared_ptr<Message> New(const Descriptor* type) {
  // The generated factory knows only types compiled into the program, so a descriptor from another
  // pool gives null here.
  const Message* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (prototype == nullptr) throw std::invalid_argument("no message type " + type->full_name());
  return OnNewArena(*prototype);
}

std::shared_ptr<Message> Copy(const Message& source) {
  auto m = OnNewArena(source);
  // OnNewArena uses source only as a prototype and returns an empty message, so the contents still
  // have to be copied.
  m->CopyFrom(source);
  return m;
}

// ---- Int32ListRef

int32_t Int32ListRef::Count() const { return mMessage->GetReflection()->FieldSize(*mMessage, mField); }

// limit is one past the highest index allowed: Count() for access, Count() + 1 for insertion. The
// error reports the real length in both cases.
void Int32ListRef::Check(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit) OutOfRange(index, Count());
}

int32_t Int32ListRef::get_Item(int32_t index) const {
  Check(index, Count());
  return mMessage->GetReflection()->GetRepeatedInt32(*mMessage, mField, index);
}

void Int32ListRef::set_Item(int32_t index, int32_t value) {
  Check(index, Count());
  mMessage->GetReflection()->SetRepeatedInt32(mMessage.get(), mField, index, value);
}

void Int32ListRef::Add(int32_t value) { mMessage->GetReflection()->AddInt32(mMessage.get(), mField, value); }

// Appends, then swaps the new value down into place, since reflection has no insert. Putting 9 at
// index 1 of [1, 2, 3] gives [1, 2, 3, 9], [1, 2, 9, 3], [1, 9, 2, 3]. An index equal to Count()
// appends.
void Int32ListRef::Insert(int32_t index, int32_t value) {
  Check(index, Count() + 1);
  const Reflection* r = mMessage->GetReflection();
  r->AddInt32(mMessage.get(), mField, value);
  for (int32_t i = Count() - 1; i > index; --i) r->SwapElements(mMessage.get(), mField, i, i - 1);
}

// Swaps the value to the end and drops it there, which keeps the others in order: removing index 1
// of [4, 5, 6] gives [4, 6, 5], then [4, 6].
void Int32ListRef::RemoveAt(int32_t index) {
  Check(index, Count());
  const Reflection* r = mMessage->GetReflection();
  for (int32_t i = index; i + 1 < Count(); ++i) r->SwapElements(mMessage.get(), mField, i, i + 1);
  r->RemoveLast(mMessage.get(), mField);
}

int32_t Int32ListRef::IndexOf(int32_t value) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (mMessage->GetReflection()->GetRepeatedInt32(*mMessage, mField, i) == value) return i;
  }
  return -1;
}

bool Int32ListRef::Contains(int32_t value) const { return IndexOf(value) >= 0; }

// Removes the first match only; later duplicates stay.
bool Int32ListRef::Remove(int32_t value) {
  const int32_t i = IndexOf(value);
  if (i < 0) return false;
  RemoveAt(i);
  return true;
}

void Int32ListRef::Clear() { mMessage->GetReflection()->ClearField(mMessage.get(), mField); }

// ---- MessageListRef

int32_t MessageListRef::Count() const { return mMessage->GetReflection()->FieldSize(*mMessage, mField); }

void MessageListRef::Check(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit) OutOfRange(index, Count());
}

// Compares descriptors by address, as a type has one descriptor in its pool. It must run before
// CopyFrom, which treats a different type as a fatal error.
void MessageListRef::CheckType(const Message& value) const {
  if (value.GetDescriptor() != mField->message_type()) {
    throw std::invalid_argument("a list of " + mField->message_type()->name() + " cannot hold a " +
                                value.GetDescriptor()->name());
  }
}

std::shared_ptr<Message> MessageListRef::get_Item(int32_t index) const {
  Check(index, Count());
  Message* element = mMessage->GetReflection()->MutableRepeatedMessage(mMessage.get(), mField, index);
  // Shares ownership with mMessage, so the element keeps the whole arena alive, not just itself.
  return std::shared_ptr<Message>(mMessage, element);
}

// The swaps exchange element pointers, not contents, so a reference to another element still
// follows that element after it moves. The caller must have checked index.
void MessageListRef::Detach(int32_t index) {
  const Reflection* r = mMessage->GetReflection();
  for (int32_t i = index; i + 1 < Count(); ++i) r->SwapElements(mMessage.get(), mField, i, i + 1);
  // On an arena the released element is neither freed nor pooled for reuse: references a
  // script still holds keep reading it.
  r->UnsafeArenaReleaseLast(mMessage.get(), mField);
}

// The copy goes in before the old element leaves, so value may be that very element. Setting index
// 0 of [A, B] to X gives [X, A, B], then Detach(1) leaves [X, B].
void MessageListRef::set_Item(int32_t index, const Message& value) {
  Check(index, Count());
  CheckType(value);
  Insert(index, value);
  Detach(index + 1);
}

void MessageListRef::Add(const Message& value) {
  CheckType(value);
  mMessage->GetReflection()->AddMessage(mMessage.get(), mField)->CopyFrom(value);
}

void MessageListRef::Insert(int32_t index, const Message& value) {
  Check(index, Count() + 1);
  CheckType(value);
  const Reflection* r = mMessage->GetReflection();
  r->AddMessage(mMessage.get(), mField)->CopyFrom(value);
  for (int32_t i = Count() - 1; i > index; --i) r->SwapElements(mMessage.get(), mField, i, i - 1);
}

void MessageListRef::RemoveAt(int32_t index) {
  Check(index, Count());
  Detach(index);
}

// ClearField would empty the elements in place and keep them for reuse, changing what held
// references read. Detaching from the end needs no swaps.
void MessageListRef::Clear() {
  while (Count() > 0) Detach(Count() - 1);
}

// ---- Int32MapRef

int32_t Int32MapRef::Count() const { return mMessage->GetReflection()->FieldSize(*mMessage, mField); }

// Reads the map through its repeated view of entry messages, so the search is linear. The position
// returned holds only until the map next changes.
int Int32MapRef::Find(int32_t key) const {
  const Reflection* r = mMessage->GetReflection();
  const FieldDescriptor* kf = mField->message_type()->map_key();
  for (int i = 0; i < Count(); ++i) {
    const Message& e = r->GetRepeatedMessage(*mMessage, mField, i);
    if (e.GetReflection()->GetInt32(e, kf) == key) return i;
  }
  return -1;
}

int32_t Int32MapRef::get_Item(int32_t key) const {
  const int i = Find(key);
  if (i < 0) throw std::out_of_range("the key " + std::to_string(key) + " is not in the map");
  const Message& e = mMessage->GetReflection()->GetRepeatedMessage(*mMessage, mField, i);
  return e.GetReflection()->GetInt32(e, mField->message_type()->map_value());
}

void Int32MapRef::set_Item(int32_t key, int32_t value) {
  const Reflection* r = mMessage->GetReflection();
  const int i = Find(key);
  // An entry is added only when Find saw none, which keeps keys unique in the repeated view.
  Message* e = i >= 0 ? r->MutableRepeatedMessage(mMessage.get(), mField, i) : r->AddMessage(mMessage.get(), mField);
  e->GetReflection()->SetInt32(e, mField->message_type()->map_key(), key);
  e->GetReflection()->SetInt32(e, mField->message_type()->map_value(), value);
}

// Moving the last entry into the gap changes the stored order, which does not matter because Keys
// and Values read sorted entries.
bool Int32MapRef::Remove(int32_t key) {
  const int i = Find(key);
  if (i < 0) return false;
  const Reflection* r = mMessage->GetReflection();
  r->SwapElements(mMessage.get(), mField, i, Count() - 1);
  r->RemoveLast(mMessage.get(), mField);
  return true;
}

bool Int32MapRef::ContainsKey(int32_t key) const { return Find(key) >= 0; }

// Returns a snapshot. Values walks the same sorted entries, so equal positions in both lists
// belong together while the map is unchanged.
std::vector<int32_t> Int32MapRef::Keys() const {
  std::vector<int32_t> keys;
  for (const auto& [k, v] : MessageOps::SortedMapEntries(*mMessage, mField)) keys.push_back(k);
  return keys;
}

std::vector<int32_t> Int32MapRef::Values() const {
  std::vector<int32_t> values;
  for (const auto& [k, v] : MessageOps::SortedMapEntries(*mMessage, mField)) values.push_back(v);
  return values;
}

void Int32MapRef::Clear() { mMessage->GetReflection()->ClearField(mMessage.get(), mField); }

// ---- singular sub-messages

std::shared_ptr<Message> GetSubMessage(const std::shared_ptr<Message>& message, const FieldDescriptor* field) {
  const Reflection* r = message->GetReflection();
  // MutableMessage would create an absent field, so a mere read would change the message without
  // this test.
  if (!r->HasField(*message, field)) return nullptr;
  return std::shared_ptr<Message>(message, r->MutableMessage(message.get(), field));
}

void SetSubMessage(Message& message, const FieldDescriptor* field, const Message* value) {
  if (value != nullptr && value->GetDescriptor() != field->message_type()) {
    throw std::invalid_argument("field " + field->name() + " holds a " + field->message_type()->name() +
                                ", not a " + value->GetDescriptor()->name());
  }
  if (message.GetArena() == nullptr) throw std::logic_error("sub-messages are set only on arena messages");
  const Reflection* r = message.GetReflection();
  // Detach the old sub-message (kept alive by the arena) before storing the copy.
  if (r->HasField(message, field)) r->UnsafeArenaReleaseMessage(&message, field);
  // value may be the sub-message just released: the arena still holds it, and MutableMessage now
  // makes a fresh object to copy into.
  if (value != nullptr) r->MutableMessage(&message, field)->CopyFrom(*value);
}

}  // namespace ScriptMessages
