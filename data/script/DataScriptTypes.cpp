/*
 * Describes the data layer to the script engine: messages, their collections, descriptors and
 * parsers, the row reader registry, the config reader and the constants. AddTypes registers a
 * table of entries, each pairing a script class name with a loader that fills in the class.
 * Message classes are generated from their descriptors through DynamicOverload, whose callbacks
 * capture the descriptor and field they serve; the other classes have a hand-written Bind
 * function. Messages read from the database are passed through Copy before a script receives them.
 * The registry views need DBParser::Init first, which constructing a DBCacher also runs.
 */
#include "data/script/DataScriptTypes.h"

#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/Bind.h"
#include "core/storage/DBPool.h"
#include "data/const/DataConst.h"
#include "data/messages/MessageOps.h"
#include "data/messages/MessageParser.h"
#include "data/messages/Messages.h"
#include "data/messages/Utf8Text.h"
#include "data/query/DBCacher.h"
#include "data/query/DBParser.h"
#include "data/script/ScriptMessages.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using ScriptMessages::As;
using ScriptMessages::Copy;

namespace {

// What scripts hold for a message descriptor, a file descriptor and a parser.
struct MessageDescriptorRef {
  // Borrowed, not owned: descriptors of generated message types live as long as the process, so a
  // script may keep this object for any time.
  const Descriptor* descriptor;
};
struct FileDescriptorRef {
  const FileDescriptor* file;
};
struct ParserRef {
  // Holds the address of the parser that MessageParser::For returns; the parser is neither copied
  // nor owned.
  const MessageParser* parser;
};
// Empty tags: the static script classes need a distinct C++ type each to be registered under, and
// carry no state.
struct DataReflectionType {};
struct ProfilerReflectionType {};

// GetConfigDic's result: messages by id in row order.
struct ConfigDicRef {
  // The ids are distinct, because DBCacher::GetConfigDic throws on a repeated one. A lookup may
  // therefore stop at its first hit.
  std::vector<std::pair<int32_t, std::shared_ptr<Message>>> entries;

  int32_t Count() const { return static_cast<int32_t>(entries.size()); }
  // Scans in row order, so the cost grows with the result size. A missing id throws instead of
  // giving null; scripts that are unsure ask ContainsKey first.
  std::shared_ptr<Message> get_Item(int32_t id) const {
    for (const auto& [key, m] : entries) {
      if (key == id) return m;
    }
    throw std::out_of_range("the id " + std::to_string(id) + " is not in the result");
  }
  bool ContainsKey(int32_t id) const {
    for (const auto& e : entries) {
      if (e.first == id) return true;
    }
    return false;
  }
  std::vector<int32_t> Keys() const {
    std::vector<int32_t> keys;
    for (const auto& e : entries) keys.push_back(e.first);
    return keys;
  }
};

// The registry's two maps as scripts read them: views over DBParser's tables, keyed by
// message type (a full name such as "config.UnitConfig", or a Descriptor), in registration
// order. They exist only once Init has run and are read-only: the query operations read the
// same tables, so a script cannot make them disagree with the row readers.
struct ParseFuncsRef {};
struct ParseFieldsRef {};

// A message as a script object of its own class.
script::Object HostOf(std::shared_ptr<Message> m) {
  if (!m) return script::Object();
  // Taken before the return statement moves m away, since the host reference needs both the owner
  // and the bare pointer.
  Message* raw = m.get();
  // typeid on the dereferenced pointer gives the concrete message class, not Message, so the
  // script object gets that class's own members. A class without type info falls back to plain
  // Message.
  const script::TypeInfo* type = script::FindTypeInfo(std::type_index(typeid(*raw)));
  if (type == nullptr) type = &script::TypeOf<Message>();
  return script::Object(script::HostRef{std::shared_ptr<void>(std::move(m)), raw, type});
}

// Gives null rather than an error for a value that is not a host object. Equals relies on this:
// comparing a message with a text or a number passes null on to MessageOps::Equals.
const Message* MessageOf(const script::Object& value) {
  if (!value.Is<script::HostRef>()) return nullptr;
  return value.As<script::HostRef>().As<Message>();
}

// A message type named by a script: "config.UnitConfig", "profiler.AccountProfiler", or a
// type's Descriptor object.
const Descriptor* TypeArg(const script::Object& type) {
  if (type.Is<script::HostRef>()) {
    // A host object of another class yields null here and drops through to the last throw, which
    // names the accepted forms.
    if (const auto* ref = type.As<script::HostRef>().As<MessageDescriptorRef>()) return ref->descriptor;
  } else if (type.Is<std::string>()) {
    const std::string& name = type.As<std::string>();
    for (const auto& [prefix, file] : {std::pair{std::string("config."), DataReflection::Descriptor()},
                                        std::pair{std::string("profiler."), ProfilerReflection::Descriptor()}}) {
      // rfind with position 0 is a starts-with test. "config.UnitConfig" matches the first prefix,
      // and "UnitConfig" is then looked up in that file alone; a name without either prefix ends
      // in the throw below.
      if (name.rfind(prefix, 0) == 0) {
        if (const Descriptor* d = file->FindMessageTypeByName(name.substr(prefix.size()))) return d;
      }
    }
    throw std::invalid_argument("type: no message type named \"" + name + "\"");
  }
  throw std::invalid_argument("type: expected a message type's full name or its Descriptor");
}

// Copies the bytes into a vector owned by the buffer, because the source is usually a temporary
// string.
script::ArrayBuffer BytesOf(const std::string& bytes) {
  return script::ArrayBuffer(std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

// Borrows the buffer's memory, so the buffer must outlive the view; callers hold it in a local or
// a parameter until the merge is done. The length comes from Count, so zero bytes inside are kept.
std::string_view ViewOf(const script::ArrayBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Count())};
}

void SetText(Message& m, const FieldDescriptor* f, const script::Object& value) {
  // Null is tested before the text check so that it gets its own message; the other order would
  // report it as a wrong type.
  if (value.IsNull()) throw std::invalid_argument("Value cannot be null. (Parameter 'value')");
  if (!value.Is<std::string>()) throw std::invalid_argument("value: expected a text");
  const std::string& s = value.As<std::string>();
  // Protobuf string fields hold UTF-8, so a script text that is not valid is repaired before it is
  // stored, just as text columns are in the row readers.
  m.GetReflection()->SetString(&m, f, Utf8Text::IsValid(s) ? s : Utf8Text::Repaired(s));
}

// The members of the 49 message types are built at run time from their descriptors, as
// overloads of our own: the binder's member templates would be instantiated per type and
// field kind, which costs minutes and gigabytes to compile for no gain.
class DynamicOverload final : public script::OverloadBase {
 public:
  using Test = std::function<bool(JSContext*, const JS::CallArgs&)>;
  using Call = std::function<void(JSContext*, JS::CallArgs&)>;
  // The argument count is fixed: minimum and maximum are the same number. A member that accepts
  // several forms gets one overload object for each.
  DynamicOverload(unsigned args, Test test, Call call) : mTest(std::move(test)), mCall(std::move(call)) {
    minArgs = maxArgs = args;
    // The lambda captures nothing and recovers the object from self. The cast holds because this
    // constructor is what installs the lambda, so self is a DynamicOverload.
    invoke = [](const OverloadBase* self, JSContext* cx, JS::CallArgs& a) {
      static_cast<const DynamicOverload*>(self)->Invoke(cx, a);
    };
  }
  // Without a test an overload matches whatever the argument types are, and a wrong type surfaces
  // later as ArgMismatch from Arg or This. Overloads that share an argument count need a test to
  // be told apart.
  bool Match(JSContext* cx, const JS::CallArgs& args) const override { return !mTest || mTest(cx, args); }
  void Invoke(JSContext* cx, JS::CallArgs& args) const override { mCall(cx, args); }

 private:
  Test mTest;
  Call mCall;
};

// A missing argument reads as undefined, as in a script function, so callers need no length check
// of their own.
JS::HandleValue ArgAt(const JS::CallArgs& args, unsigned i) {
  return i < args.length() ? args[i] : JS::UndefinedHandleValue;
}

template <class V>
bool IsArg(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  return script::Convert<V>::Is(cx, ArgAt(args, i));
}

template <class V>
V Arg(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  // Checked again here although Match may have tested it already, since overloads without a test
  // reach this point with unchecked arguments. From then sees only values that Is has accepted.
  if (!IsArg<V>(cx, args, i)) throw script::ArgMismatch{};
  return script::Convert<V>::From(cx, ArgAt(args, i));
}

template <class V>
void Return(JSContext* cx, JS::CallArgs& args, const V& value) {
  script::Convert<V>::To(cx, value, args.rval());
}

// The message `this` names, checked to be of type `d`.
Message& This(const JS::CallArgs& args, const Descriptor* d) {
  script::HostBox* box = script::detail::UnwrapHost(args.thisv());
  Message* m = box ? box->ref.As<Message>() : nullptr;
  // A script can take a method from one message class and call it on an object of another.
  // Comparing descriptors stops that before a field of type d is used on a foreign message, where
  // protobuf reflection would abort.
  if (m == nullptr || m->GetDescriptor() != d) throw script::ArgMismatch{};
  return *m;
}

// Leaving out the test is right for a member with a single overload for its argument count.
std::unique_ptr<script::OverloadBase> Overload(unsigned n, DynamicOverload::Call call,
                                               DynamicOverload::Test test = nullptr) {
  return std::make_unique<DynamicOverload>(n, std::move(test), std::move(call));
}

void AddProperty(script::ClassDef& def, const std::string& name, bool isStatic,
                 std::unique_ptr<script::OverloadBase> get, std::unique_ptr<script::OverloadBase> set = nullptr) {
  script::ClassDef::Property p;
  p.name = name;
  p.isStatic = isStatic;
  p.get.push_back(std::move(get));
  // Without a setter the set list stays empty, which is how the collection, Parser and Descriptor
  // properties are declared.
  if (set) p.set.push_back(std::move(set));
  def.properties.push_back(std::move(p));
}

void AddMethod(script::ClassDef& def, const std::string& name, std::vector<std::unique_ptr<script::OverloadBase>> overloads) {
  script::ClassDef::Method m;
  m.name = name;
  m.isStatic = false;
  for (auto& o : overloads) m.overloads.push_back(std::move(o));
  def.methods.push_back(std::move(m));
}

// A vector of unique_ptr cannot be built from a braced list, because that would copy its elements,
// so the single overload is pushed instead.
std::vector<std::unique_ptr<script::OverloadBase>> One(std::unique_ptr<script::OverloadBase> o) {
  std::vector<std::unique_ptr<script::OverloadBase>> v;
  v.push_back(std::move(o));
  return v;
}

// Adds the one instance property that stands for field f. The tests run from the special to the
// general: map, repeated message, other repeated field, then single values by their C++ type.
void AddFieldProperty(script::ClassDef& def, const Descriptor* d, const FieldDescriptor* f) {
  const std::string name = MessageOps::PropertyName(f->name());
  using Args = JS::CallArgs;
  // Must come first, because a map field is also repeated and of message type and would otherwise
  // be exposed as a message list.
  if (f->is_map()) {
    AddProperty(def, name, false, Overload(0, [d, f](JSContext* cx, Args& a) {
      // Each read makes a new Int32MapRef from the message and the field. There is no setter, so a
      // script cannot assign a whole map and changes it through the methods that BindInt32Map
      // lists.
      Return(cx, a, std::make_shared<ScriptMessages::Int32MapRef>(ScriptMessages::Shared(This(a, d)), f));
    }));
    return;
  }
  if (f->is_repeated() && f->type() == FieldDescriptor::TYPE_MESSAGE) {
    AddProperty(def, name, false, Overload(0, [d, f](JSContext* cx, Args& a) {
      Return(cx, a, std::make_shared<ScriptMessages::MessageListRef>(ScriptMessages::Shared(This(a, d)), f));
    }));
    return;
  }
  // What is left here is repeated but not of message type and is served as an int32 list, the same
  // choice KindOf makes for the database columns.
  if (f->is_repeated()) {
    AddProperty(def, name, false, Overload(0, [d, f](JSContext* cx, Args& a) {
      Return(cx, a, std::make_shared<ScriptMessages::Int32ListRef>(ScriptMessages::Shared(This(a, d)), f));
    }));
    return;
  }
  // Switches on the C++ type, which is coarser than the declared one: sint32 and sfixed32 fields
  // also land in the INT32 case.
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      AddProperty(
          def, name, false,
          Overload(0, [d, f](JSContext* cx, Args& a) { Return(cx, a, This(a, d).GetReflection()->GetInt32(This(a, d), f)); }),
          Overload(1, [d, f](JSContext* cx, Args& a) {
            Message& m = This(a, d);
            // Arg throws before SetInt32 is reached when the value does not convert, so a refused
            // assignment leaves the field as it was.
            m.GetReflection()->SetInt32(&m, f, Arg<int32_t>(cx, a, 0));
            a.rval().setUndefined();
          }));
      return;
    case FieldDescriptor::CPPTYPE_INT64:
      AddProperty(
          def, name, false,
          Overload(0, [d, f](JSContext* cx, Args& a) { Return(cx, a, This(a, d).GetReflection()->GetInt64(This(a, d), f)); }),
          Overload(1, [d, f](JSContext* cx, Args& a) {
            Message& m = This(a, d);
            m.GetReflection()->SetInt64(&m, f, Arg<int64_t>(cx, a, 0));
            a.rval().setUndefined();
          }));
      return;
    case FieldDescriptor::CPPTYPE_BOOL:
      AddProperty(
          def, name, false,
          Overload(0, [d, f](JSContext* cx, Args& a) { Return(cx, a, This(a, d).GetReflection()->GetBool(This(a, d), f)); }),
          Overload(1, [d, f](JSContext* cx, Args& a) {
            Message& m = This(a, d);
            m.GetReflection()->SetBool(&m, f, Arg<bool>(cx, a, 0));
            a.rval().setUndefined();
          }));
      return;
    case FieldDescriptor::CPPTYPE_STRING:
      AddProperty(
          def, name, false,
          Overload(0, [d, f](JSContext* cx, Args& a) {
            Return(cx, a, This(a, d).GetReflection()->GetString(This(a, d), f));
          }),
          Overload(1, [d, f](JSContext* cx, Args& a) {
            // The value is taken as a plain Object rather than a string so that SetText can see
            // null and other types and report each in its own words.
            SetText(This(a, d), f, Arg<script::Object>(cx, a, 0));
            a.rval().setUndefined();
          }));
      return;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AddProperty(
          def, name, false,
          Overload(0, [d, f](JSContext* cx, Args& a) {
            // The submessage is requested through the parent's Shared handle, not through the bare
            // reference alone.
            Message& m = This(a, d);
            Return(cx, a, ScriptMessages::GetSubMessage(ScriptMessages::Shared(m), f));
          }),
          Overload(1, [d, f](JSContext* cx, Args& a) {
            // The local pointer keeps the assigned message alive during the call. A null pointer
            // is passed on, leaving SetSubMessage to handle it.
            const auto value = Arg<std::shared_ptr<Message>>(cx, a, 0);
            ScriptMessages::SetSubMessage(This(a, d), f, value.get());
            a.rval().setUndefined();
          }));
      return;
    default:
      // Raised while the class is being loaded, so a field type without a case shows up at once
      // and not at the first access.
      throw std::logic_error("field " + f->full_name() + " has no script property kind");
  }
}

// Fills in what every message class offers: two constructors, the field numbers and field
// properties, and the common message methods. The lambdas capture d by value as a pointer, so they
// stay usable after this function returns.
void LoadMessageMembers(script::ClassDef& def, const Descriptor* d) {
  using Args = JS::CallArgs;
  def.hasCtors = true;
  def.ctors.push_back(Overload(0, [d](JSContext* cx, Args& a) { Return(cx, a, ScriptMessages::New(d)); }));
  def.ctors.push_back(Overload(
      1,
      [d](JSContext* cx, Args& a) {
        const auto other = Arg<std::shared_ptr<Message>>(cx, a, 0);
        // Null has to be refused before GetDescriptor is called on it. The overload's test only
        // shows that the argument is a message, so its exact type is compared afterwards.
        if (!other) throw std::invalid_argument("Value cannot be null. (Parameter 'other')");
        if (other->GetDescriptor() != d) throw script::ArgMismatch{};
        Return(cx, a, Copy(*other));
      },
      [](JSContext* cx, const Args& a) { return IsArg<std::shared_ptr<Message>>(cx, a, 0); }));

  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Copied into the lambda, so reading the static property needs no message. For a field
    // numbered 3 the property gives 3.
    const int32_t number = f->number();
    AddProperty(def, MessageOps::PropertyName(f->name()) + "FieldNumber", true,
                Overload(0, [number](JSContext* cx, Args& a) { Return(cx, a, number); }));
    AddFieldProperty(def, d, f);
  }

  AddMethod(def, "Clone", One(Overload(0, [d](JSContext* cx, Args& a) { Return(cx, a, Copy(This(a, d))); })));
  // Takes any script value without a test, so a comparison with something that is not a message
  // reaches MessageOf instead of ending as an argument mismatch.
  AddMethod(def, "Equals", One(Overload(1, [d](JSContext* cx, Args& a) {
              Return(cx, a, MessageOps::Equals(This(a, d), MessageOf(Arg<script::Object>(cx, a, 0))));
            })));
  AddMethod(def, "GetHashCode",
            One(Overload(0, [d](JSContext* cx, Args& a) { Return(cx, a, MessageOps::GetHashCode(This(a, d))); })));
  AddMethod(def, "ToString",
            One(Overload(0, [d](JSContext* cx, Args& a) { Return(cx, a, MessageOps::ToString(This(a, d))); })));
  // Both MergeFrom forms take one argument, so each carries a test: a message selects the first
  // and a byte buffer the second.
  std::vector<std::unique_ptr<script::OverloadBase>> merges;
  merges.push_back(Overload(
      1,
      [d](JSContext* cx, Args& a) {
        const auto other = Arg<std::shared_ptr<Message>>(cx, a, 0);
        // No type check or null check happens here; the raw pointer goes to MessageOps::MergeFrom
        // as it is.
        MessageOps::MergeFrom(This(a, d), other.get());
        a.rval().setUndefined();
      },
      [](JSContext* cx, const Args& a) { return IsArg<std::shared_ptr<Message>>(cx, a, 0); }));
  merges.push_back(Overload(
      1,
      [d](JSContext* cx, Args& a) {
        // Must stay a named local: ViewOf only points into the buffer while the merge reads it.
        const auto input = Arg<script::ArrayBuffer>(cx, a, 0);
        MessageOps::MergeFrom(This(a, d), ViewOf(input));
        a.rval().setUndefined();
      },
      [](JSContext* cx, const Args& a) { return IsArg<script::ArrayBuffer>(cx, a, 0); }));
  AddMethod(def, "MergeFrom", std::move(merges));
  AddMethod(def, "WriteTo",
            One(Overload(0, [d](JSContext* cx, Args& a) { Return(cx, a, BytesOf(MessageOps::WriteTo(This(a, d)))); })));
  AddMethod(def, "CalculateSize", One(Overload(0, [d](JSContext* cx, Args& a) {
              Return(cx, a, static_cast<int32_t>(MessageOps::CalculateSize(This(a, d))));
            })));
  AddProperty(def, "Parser", true, Overload(0, [d](JSContext* cx, Args& a) {
                Return(cx, a, std::make_shared<ParserRef>(ParserRef{&MessageParser::For(d)}));
              }));
  // Static and instance properties may share this name because isStatic tells them apart; both
  // give the same descriptor.
  AddProperty(def, "Descriptor", true, Overload(0, [d](JSContext* cx, Args& a) {
                Return(cx, a, std::make_shared<MessageDescriptorRef>(MessageDescriptorRef{d}));
              }));
  // The same descriptor through the message interface, on an instance.
  AddProperty(def, "Descriptor", false, Overload(0, [d](JSContext* cx, Args& a) {
                Return(cx, a, std::make_shared<MessageDescriptorRef>(MessageDescriptorRef{d}));
              }));
}

// The only per-type code: the type's base (so a message reaches Message parameters) and
// its descriptor.
template <class T>
void LoadMessage(script::ClassDef& def) {
  auto& bases = def.type->bases;
  // Looks for the base first, so that an entry already present, for instance from an earlier load,
  // is not added a second time.
  const bool known = std::any_of(bases.begin(), bases.end(),
                                 [](const auto& b) { return b.type == &script::TypeOf<Message>(); });
  if (!known) {
    // The pointer arrives untyped, so it is first cast back to T and then to Message. Casting the
    // void pointer straight to Message would skip any adjustment between the two.
    bases.push_back({&script::TypeOf<Message>(), [](void* p) -> void* { return static_cast<Message*>(static_cast<T*>(p)); }});
  }
  LoadMessageMembers(def, T::descriptor());
}

// Only stores the address of the loader. The class members are built when the script engine calls
// it, not while the table of entries is put together.
template <class T>
script::TypeEntry MessageEntry(const char* fullName) {
  return script::TypeEntry{fullName, &script::detail::InfoThunk<T>, &LoadMessage<T>, script::Kind::Class};
}

void BindInt32List(script::Class<ScriptMessages::Int32ListRef>& c) {
  using L = ScriptMessages::Int32ListRef;
  c.Property("Count", &L::Count)
      .Method("get_Item", &L::get_Item)
      .Method("set_Item", &L::set_Item)
      .Method("Add", &L::Add)
      .Method("Insert", &L::Insert)
      .Method("RemoveAt", &L::RemoveAt)
      .Method("Remove", &L::Remove)
      .Method("Contains", &L::Contains)
      .Method("IndexOf", &L::IndexOf)
      .Method("Clear", &L::Clear);
}

// The list methods that take a message expect a reference, while a script can pass null. The three
// lambdas check for null before dereferencing and name the parameter in the error; the rest is
// bound directly.
void BindMessageList(script::Class<ScriptMessages::MessageListRef>& c) {
  using L = ScriptMessages::MessageListRef;
  c.Property("Count", &L::Count)
      .Method("get_Item", &L::get_Item)
      .Self("set_Item", [](L& l, int32_t i, std::shared_ptr<Message> v) {
        if (!v) throw std::invalid_argument("Value cannot be null. (Parameter 'value')");
        l.set_Item(i, *v);
      })
      .Self("Add", [](L& l, std::shared_ptr<Message> v) {
        if (!v) throw std::invalid_argument("Value cannot be null. (Parameter 'item')");
        l.Add(*v);
      })
      .Self("Insert", [](L& l, int32_t i, std::shared_ptr<Message> v) {
        if (!v) throw std::invalid_argument("Value cannot be null. (Parameter 'item')");
        l.Insert(i, *v);
      })
      .Method("RemoveAt", &L::RemoveAt)
      .Method("Clear", &L::Clear);
}

// Keys and values are plain int32 numbers, so no null checks are needed and each method is bound
// directly.
void BindInt32Map(script::Class<ScriptMessages::Int32MapRef>& c) {
  using M = ScriptMessages::Int32MapRef;
  c.Property("Count", &M::Count)
      .Method("get_Item", &M::get_Item)
      .Method("set_Item", &M::set_Item)
      .Method("Add", &M::Add)
      .Method("Remove", &M::Remove)
      .Method("ContainsKey", &M::ContainsKey)
      .Property("Keys", &M::Keys)
      .Property("Values", &M::Values)
      .Method("Clear", &M::Clear);
}

// Offers reading only: a script can look up and list the ids but cannot add or remove entries of a
// query result.
void BindConfigDic(script::Class<ConfigDicRef>& c) {
  c.Property("Count", &ConfigDicRef::Count)
      .Method("get_Item", &ConfigDicRef::get_Item)
      .Method("ContainsKey", &ConfigDicRef::ContainsKey)
      .Property("Keys", &ConfigDicRef::Keys);
}

void BindMessageDescriptor(script::Class<MessageDescriptorRef>& c) {
  c.Property("Name", [](MessageDescriptorRef& r) { return r.descriptor->name(); })
      .Property("FullName", [](MessageDescriptorRef& r) { return r.descriptor->full_name(); })
      .Property("Index", [](MessageDescriptorRef& r) { return static_cast<int32_t>(r.descriptor->index()); })
      .Property("File", [](MessageDescriptorRef& r) {
        // Wraps the file pointer in a new object on each read. The descriptor behind it is the
        // same, so names are a better basis for comparison than the wrappers.
        return std::make_shared<FileDescriptorRef>(FileDescriptorRef{r.descriptor->file()});
      })
      .Property("Parser", [](MessageDescriptorRef& r) {
        return std::make_shared<ParserRef>(ParserRef{&MessageParser::For(r.descriptor)});
      })
      .Property("PropertyNames", [](MessageDescriptorRef& r) { return MessageOps::PropertyNames(r.descriptor); });
}

void BindFileDescriptor(script::Class<FileDescriptorRef>& c) {
  c.Property("Name", [](FileDescriptorRef& r) { return r.file->name(); })
      .Property("Package", [](FileDescriptorRef& r) { return r.file->package(); })
      .Property("MessageTypes", [](FileDescriptorRef& r) {
        script::ObjectList out;
        // Walks the top-level messages in declaration order, so the element at position i is the
        // descriptor whose Index is i.
        for (int i = 0; i < r.file->message_type_count(); ++i) {
          out.push_back(script::Object::Host(
              std::make_shared<MessageDescriptorRef>(MessageDescriptorRef{r.file->message_type(i)})));
        }
        return out;
      });
}

void BindParser(script::Class<ParserRef>& c) {
  c.Self("ParseFrom",
         [](ParserRef& p, script::ArrayBuffer bytes) {
           // Starts from an empty message of the parser's type and merges the bytes into it. If
           // the merge throws, m is dropped and the script gets no partly filled message.
           auto m = ScriptMessages::New(p.parser->GetDescriptor());
           MessageOps::MergeFrom(*m, ViewOf(bytes));
           return m;
         })
      .Self("ParseJson", [](ParserRef& p, std::string text) {
        // Parsed aside first so that a failure returns no message at all.
        const auto parsed = p.parser->ParseJson(text);
        // Turns the parser's own result into the shared form that scripts hold.
        return Copy(*parsed);
      });
}

void BindDataReflection(script::Class<DataReflectionType>& c) {
  c.Property("Descriptor", []() { return std::make_shared<FileDescriptorRef>(FileDescriptorRef{DataReflection::Descriptor()}); });
}

void BindProfilerReflection(script::Class<ProfilerReflectionType>& c) {
  c.Property("Descriptor",
             []() { return std::make_shared<FileDescriptorRef>(FileDescriptorRef{ProfilerReflection::Descriptor()}); });
}

using RowReader = std::function<std::shared_ptr<Message>(GCore::DBPool*)>;

// The name scripts know a message type by ("config.UnitConfig", "profiler.UserProfiler").
std::string ScriptNameOf(const Descriptor* d) {
  // The reverse of TypeArg: the names built here are accepted there. A descriptor from any file
  // but the config one gets the "profiler." prefix, so this suits only types from those two files.
  return (d->file() == DataReflection::Descriptor() ? "config." : "profiler.") + d->name();
}

// Two failures are kept apart: TypeArg throws invalid_argument for a name that is no message type,
// while a real type without a table, or any type before Init, gives out_of_range.
const DBParser::Table& TableOf(const script::Object& type) {
  const Descriptor* d = TypeArg(type);
  const DBParser::Table* t = DBParser::Find(d);
  if (t == nullptr) throw std::out_of_range("The given key '" + ScriptNameOf(d) + "' was not present in the dictionary.");
  return *t;
}

// Gives an empty list before Init, in step with RegisteredCount, which then gives 0.
std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  if (const auto* tables = DBParser::Tables()) {
    for (const DBParser::Table& t : *tables) names.push_back(ScriptNameOf(t.type));
  }
  return names;
}

int32_t RegisteredCount() {
  const auto* tables = DBParser::Tables();
  return tables ? static_cast<int32_t>(tables->size()) : 0;
}

// Answers false for a message type without a table but still throws for a name that TypeArg does
// not know.
bool IsRegistered(const script::Object& type) { return DBParser::Find(TypeArg(type)) != nullptr; }

void BindParseFuncs(script::Class<ParseFuncsRef>& c) {
  c.Property("Count", [](ParseFuncsRef&) { return RegisteredCount(); })
      .Property("Keys", [](ParseFuncsRef&) { return RegisteredNames(); })
      .Method("ContainsKey", [](ParseFuncsRef&, script::Object type) { return IsRegistered(type); })
      .Method("get_Item", [](ParseFuncsRef&, script::Object type) -> RowReader {
        // The returned function keeps this pointer, possibly long after the view object is gone.
        // That works because the registry vector neither changes after Init nor is freed.
        const DBParser::Table* t = &TableOf(type);
        return [t](GCore::DBPool* reader) -> std::shared_ptr<Message> {
          // The reader is taken as a pointer so that null can be reported here; it is dereferenced
          // on the next line.
          if (reader == nullptr) throw std::invalid_argument("Value cannot be null. (Parameter 'reader')");
          // Reads the row on which the reader currently stands. Advancing to the next row is up to
          // the script.
          return Copy(*t->parse(*reader));
        };
      });
}

// Unlike ParseFuncs, get_Item gives the column list text itself, ready to be placed between select
// and from.
void BindParseFields(script::Class<ParseFieldsRef>& c) {
  c.Property("Count", [](ParseFieldsRef&) { return RegisteredCount(); })
      .Property("Keys", [](ParseFieldsRef&) { return RegisteredNames(); })
      .Method("ContainsKey", [](ParseFieldsRef&, script::Object type) { return IsRegistered(type); })
      .Method("get_Item", [](ParseFieldsRef&, script::Object type) { return TableOf(type).fields; });
}

void BindDBParser(script::Class<DBParser>& c) {
  c.Method("Init", &DBParser::Init)
      .Method("Parse",
              [](script::Object type, GCore::DBPool& reader) -> std::shared_ptr<Message> {
                // TypeArg resolves the name before the registry is asked, so an unknown name is
                // reported as such even when Init has not run.
                return Copy(*DBParser::Parse(TypeArg(type), reader));
              })
      // Absent (null) until Init has run, as the maps they stand for.
      .Property("ParseFuncs",
                []() { return DBParser::Tables() ? std::make_shared<ParseFuncsRef>() : nullptr; })
      .Property("ParseFields",
                []() { return DBParser::Tables() ? std::make_shared<ParseFieldsRef>() : nullptr; });
// Adds one script method per line of the table list, named after its row reader. Copy returns a
// general message pointer, so As brings back the concrete type for the script.
#define DBPARSER_TABLE(reader, type) \
  c.Method(#reader, [](GCore::DBPool& db) { return As<type>(Copy(*DBParser::reader(db))); });
#include "data/query/DBParserTables.def"
#undef DBPARSER_TABLE
}

void BindDBCacher(script::Class<DBCacher>& c) {
  // The DBCacher constructor runs DBParser::Init, so after the first successful creation
  // ParseFuncs and ParseFields are no longer null.
  c.Factory([](std::string dbpath, std::string pwd) { return std::make_shared<DBCacher>(dbpath, pwd); })
      .Property("DB", [](DBCacher& d) { return d.SharedDB(); })
      .Method("Destroy", &DBCacher::Destroy)
      .Self("GetConfig",
            [](DBCacher& d, script::Object type, int32_t id) -> std::shared_ptr<Message> {
              auto m = d.GetConfig(TypeArg(type), id);
              // GetConfig gives null when no row has the id, so the pointer is tested before Copy
              // dereferences it; the script then receives null.
              return m ? Copy(*m) : nullptr;
            })
      .Self("GetConfigs",
            [](DBCacher& d, script::Object type, std::string sql) {
              script::ObjectList out;
              // The query has finished before the first message is copied, so a failing row gives
              // the script an error and no partial list. HostOf is needed because the list holds
              // untyped objects, and it gives each element its own message class.
              for (auto& m : d.GetConfigs(TypeArg(type), sql)) out.push_back(HostOf(Copy(*m)));
              return out;
            })
      .Self("GetConfigDic", [](DBCacher& d, script::Object type, std::string sql) {
        auto dic = std::make_shared<ConfigDicRef>();
        // Keeps the row order of the query, which Keys later repeats.
        for (auto& [id, m] : d.GetConfigDic(TypeArg(type), sql)) dic->entries.emplace_back(id, Copy(*m));
        return dic;
      });
}

void BindDataConst(script::Class<DataConst>& c) {
// The cast brings the constants of the list to one type, so each reaches scripts as an int32.
#define DATACONST_VALUE(name, value) c.Constant(#name, static_cast<int32_t>(value));
// The getter's shared pointer has an empty owner and points straight at the DataConst vector, so
// releasing it frees nothing. The setter moves new values into that same vector object, which
// keeps earlier pointers to it valid, though element addresses may change.
#define DATACONST_GROUP(name, count)                                                                      \
  c.Property(                                                                                             \
      #name, []() { return std::shared_ptr<std::vector<int32_t>>(std::shared_ptr<void>(), &DataConst::name); }, \
      [](std::vector<int32_t> values) { DataConst::name = std::move(values); });
#include "data/const/DataConst.def"
#undef DATACONST_GROUP
#undef DATACONST_VALUE
}

}  // namespace

namespace DataScriptTypes {

void AddTypes() {
  // Makes repeated calls harmless: the entries are handed over once, and a concurrent caller waits
  // until that is done.
  static std::once_flag once;
  std::call_once(once, [] {
    using script::Entry;
    using script::Kind;
    // The texts are the class names that scripts see. For messages, the DATA_MESSAGE lines join
    // namespace and type with a dot, giving names such as "config.UnitConfig", the same form that
    // TypeArg accepts.
    std::vector<script::TypeEntry> entries = {
        Entry<ScriptMessages::Int32ListRef, &BindInt32List>("Google.Protobuf.Collections.RepeatedField_Int32"),
        Entry<ScriptMessages::MessageListRef, &BindMessageList>("Google.Protobuf.Collections.RepeatedField_Message"),
        Entry<ScriptMessages::Int32MapRef, &BindInt32Map>("Google.Protobuf.Collections.MapField_Int32_Int32"),
        Entry<ParserRef, &BindParser>("Google.Protobuf.MessageParser"),
        Entry<MessageDescriptorRef, &BindMessageDescriptor>("Google.Protobuf.Reflection.MessageDescriptor"),
        Entry<FileDescriptorRef, &BindFileDescriptor>("Google.Protobuf.Reflection.FileDescriptor"),
        Entry<DataReflectionType, &BindDataReflection>("config.DataReflection", Kind::Static),
        Entry<ProfilerReflectionType, &BindProfilerReflection>("profiler.ProfilerReflection", Kind::Static),
#define DATA_MESSAGE(ns, type) MessageEntry<ns::type>(#ns "." #type),
#include "data/script/MessageTypes.def"
#undef DATA_MESSAGE
        Entry<DBParser, &BindDBParser>("DBParser", Kind::Static),
        Entry<ParseFuncsRef, &BindParseFuncs>("System.Collections.Generic.Dictionary_Type_Func_DBPool_IMessage"),
        Entry<ParseFieldsRef, &BindParseFields>("System.Collections.Generic.Dictionary_Type_String"),
        Entry<DBCacher, &BindDBCacher>("DBCacher"),
        Entry<ConfigDicRef, &BindConfigDic>("DBCacher.ConfigDic"),
        Entry<DataConst, &BindDataConst>("DataConst", Kind::Static),
    };
    // Ownership of the finished table passes to the register, under the GCore group; no loader has
    // been called by this function itself.
    AutoStaticCodeRegister::AddTypes(AutoStaticCodeRegister::Group::GCore, std::move(entries));
  });
}

}  // namespace DataScriptTypes
