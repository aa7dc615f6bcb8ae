/*
 * Converts between msgpack bytes and Value, with the wire type deciding what is expected at each
 * position. Decoding takes three steps in a fixed order: CheckEncoding walks the raw bytes,
 * msgpack-c builds an object tree from them, and Decoder turns that tree into a Value while path_
 * tracks where it is. Encoding is a single pass in which Encoder appends to one buffer as it
 * recurses. Failures come back as a status, and exceptions thrown while unpacking or decoding are
 * turned into one as well.
 */
#include "framework/server/msgpack_codec.h"

#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <msgpack.hpp>

#include "framework/server/decode_support.h"

namespace framework {

namespace {

using Kind = WireType::Kind;

// Deep enough for any schema; bounds the work a hostile input can cause.
constexpr size_t kMaxDepth = 64;
// Limits a single array or map to 16777216 entries when msgpack-c unpacks it. A larger one makes
// the library throw, which DecodeMsgpack reports as an error.
constexpr size_t kMaxElements = 1 << 24;

// Walks the encoded value without building it, so that the decoder never
// reserves memory for what is not there: msgpack-c reserves room for every
// element a container declares as soon as it reads the header, and five
// bytes can declare four billion. Here every length and element count must
// fit in the bytes that remain (each element takes at least one), so all
// elements together never outnumber the input bytes.
base::Status CheckEncoding(std::string_view bytes) {
  // Errors found here have no path, since the walk knows bytes but no attributes.
  auto error = [](std::string_view what) {
    return DecodeError({}, "malformed msgpack: " + std::string(what));
  };
  size_t pos = 0;
  // Big-endian unsigned of `width` bytes at pos; false when they are missing.
  auto read = [&](size_t width, uint64_t* out) {
    // pos never passes the end, so the subtraction cannot wrap. Writing it as pos + width would
    // add a sum to reason about.
    if (bytes.size() - pos < width) return false;
    *out = 0;
    // The bytes 01 00 give 256. The cast to uint8_t keeps a byte above 0x7f from being
    // sign-extended where char is signed.
    for (size_t i = 0; i < width; ++i) *out = (*out << 8) | static_cast<uint8_t>(bytes[pos++]);
    return true;
  };
  // Takes the place of recursion, so nested input cannot use up the call stack. For 92 01 91 02,
  // the array [1, [2]], the stack goes {1}, {0,2}, {0,1}, {0,0,1}, {0,0,0}, and then the zeros are
  // popped and the walk ends.
  std::vector<uint64_t> pending{1};  // values still to read at each open depth
  while (!pending.empty()) {
    if (pending.back() == 0) {
      pending.pop_back();
      continue;
    }
    // The value is counted off before its head is read; if it is a container, its contents are
    // counted in an entry of their own.
    --pending.back();
    if (pos == bytes.size()) return error("insufficient bytes");
    const uint8_t head = static_cast<uint8_t>(bytes[pos++]);
    uint64_t skip = 0;      // payload bytes of a scalar
    uint64_t elements = 0;  // values inside a container
    bool container = false;
    size_t width = 0;       // bytes of the length or count that follows
    uint64_t extra = 0;     // bytes after that length (an extension's type)
    // The ranges are tested in ascending order, so each later branch needs only its upper bound. A
    // head in this first range holds its whole value and has no payload.
    if (head <= 0x7f || head >= 0xe0) {
      // fixint
    } else if (head <= 0x8f) {
      // A map entry is two values, a key and what it maps to: head 0x83 announces three entries,
      // so six values follow.
      container = true, elements = 2 * uint64_t{head & 0x0fu};
    } else if (head <= 0x9f) {
      container = true, elements = head & 0x0fu;
    } else if (head <= 0xbf) {
      skip = head & 0x1fu;
    } else {
      // The cases cover all of 0xc0 to 0xdf. Heads with a fixed payload set skip directly; those
      // followed by a length or count set width, and the number is read below.
      switch (head) {
        case 0xc0: case 0xc2: case 0xc3: break;
        case 0xc1: return error("reserved byte");
        case 0xc4: case 0xd9: width = 1; break;      // bin8, str8
        case 0xc5: case 0xda: width = 2; break;      // bin16, str16
        case 0xc6: case 0xdb: width = 4; break;      // bin32, str32
        case 0xc7: width = 1, extra = 1; break;      // ext8
        case 0xc8: width = 2, extra = 1; break;      // ext16
        case 0xc9: width = 4, extra = 1; break;      // ext32
        case 0xca: skip = 4; break;
        case 0xcb: skip = 8; break;
        case 0xcc: case 0xd0: skip = 1; break;
        case 0xcd: case 0xd1: skip = 2; break;
        case 0xce: case 0xd2: skip = 4; break;
        case 0xcf: case 0xd3: skip = 8; break;
        case 0xd4: skip = 2; break;  // fixext: type byte and 1..16 bytes
        case 0xd5: skip = 3; break;
        case 0xd6: skip = 5; break;
        case 0xd7: skip = 9; break;
        case 0xd8: skip = 17; break;
        case 0xdc: container = true, width = 2; break;
        case 0xdd: container = true, width = 4; break;
        case 0xde: container = true, width = 2; break;
        case 0xdf: container = true, width = 4; break;
      }
    }
    if (width > 0) {
      uint64_t length = 0;
      if (!read(width, &length)) return error("insufficient bytes");
      if (container) {
        // Among containers with a width, 0xde and 0xdf are the maps. The count has at most 32
        // bits, so doubling it in 64 bits cannot overflow.
        elements = head >= 0xde ? 2 * length : length;
      } else {
        // An ext8 of length 3 skips 4 bytes: its type byte and the three of data.
        skip = length + extra;
      }
    }
    const uint64_t remaining = bytes.size() - pos;
    if (container) {
      if (elements > remaining) return error("a container declares more elements than bytes remain");
      // The outermost container arrives with one entry on the stack, so 64 nested containers pass
      // and the 65th is refused. Finished parents stay on the stack until their children are done,
      // which keeps its size equal to the depth.
      if (pending.size() > kMaxDepth) return error("nested too deeply");
      pending.push_back(elements);
    } else {
      if (skip > remaining) return error("insufficient bytes");
      pos += skip;
    }
  }
  if (pos != bytes.size()) return DecodeError({}, "unexpected bytes after the msgpack value");
  return {};
}

// Turns an unpacked object into a Value. path_ is the only state: a container method pushes a step
// before decoding an element and pops it before testing the result, so the path is right again for
// the next element. An error keeps the path it was made with.
class Decoder {
 public:
  base::Result<Value> Decode(const msgpack::object& object, const WireType& type) {
    // Any extension is an unknown value: the host marks unknowns with
    // extensions and may add detail (refinements) in newer codes.
    if (object.type == msgpack::type::EXT) return Value::Unknown();
    // Like unknowns above, null is handled before the kind is checked, so either may stand where
    // any type is expected. For a block collection, null means that there are no blocks.
    if (object.type == msgpack::type::NIL) {
      return type.is_block_collection() ? EmptyCollection(type) : Value::Null();
    }
    switch (type.kind()) {
      case Kind::kString:
        if (object.type != msgpack::type::STR) return Error("a string is required");
        // The bytes have no terminator, so the size must be passed; NUL bytes inside the string
        // survive.
        return Value::String(std::string(object.via.str.ptr, object.via.str.size));
      case Kind::kBool:
        if (object.type != msgpack::type::BOOLEAN) return Error("a bool is required");
        return Value::Bool(object.via.boolean);
      case Kind::kNumber: return DecodeNumber(object);
      case Kind::kList:
      case Kind::kSet: return DecodeSequence(object, type);
      case Kind::kMap: return DecodeMap(object, type);
      case Kind::kObject: return DecodeObject(object, type);
    }
    return Error("unsupported type");
  }

 private:
  static Value EmptyCollection(const WireType& type) {
    return type.kind() == Kind::kSet ? Value::Set({}) : Value::List({});
  }

  base::Status Error(std::string message, DecodeFault fault = DecodeFault::kMalformed) const {
    return DecodeError(path_, std::move(message), fault);
  }

  // Gives a conversion error the current path while keeping its message and fault. A 1.5 at
  // attribute ttl is thus reported at ttl, still as a value that does not fit.
  base::Result<Value> Number(base::Result<int64_t> number) const {
    if (!number.ok()) return Error(number.status().message(), DecodeErrorFault(number.status()));
    return Value::Int(*number);
  }

  base::Result<Value> DecodeNumber(const msgpack::object& object) const {
    switch (object.type) {
      case msgpack::type::POSITIVE_INTEGER:
        // 9223372036854775807 is the largest value that passes. One more would become negative in
        // the cast below.
        if (object.via.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return Error("the number is out of the range of a 64-bit integer", DecodeFault::kValueDoesNotFit);
        }
        return Value::Int(static_cast<int64_t>(object.via.u64));
      case msgpack::type::NEGATIVE_INTEGER: return Value::Int(object.via.i64);
      case msgpack::type::FLOAT32:
      // msgpack-c widens a 32-bit float when it unpacks it, so f64 is the member to read for both
      // types.
      case msgpack::type::FLOAT64: return Number(IntegerFromDouble(object.via.f64));
      case msgpack::type::STR:  // numbers too precise for a float travel as text
        return Number(IntegerFromDecimal(std::string_view(object.via.str.ptr, object.via.str.size)));
      default: return Error("a number is required");
    }
  }

  base::Result<Value> DecodeSequence(const msgpack::object& object, const WireType& type) {
    if (object.type != msgpack::type::ARRAY) {
      return Error(type.kind() == Kind::kSet ? "a set is required" : "a list is required");
    }
    std::vector<Value> elements;
    // The count can be used for the reservation because CheckEncoding has held it to the number of
    // input bytes.
    elements.reserve(object.via.array.size);
    for (uint32_t i = 0; i < object.via.array.size; ++i) {
      // Set elements have no stable address; the set itself is reported.
      if (type.kind() == Kind::kList) path_.push_back(PathStep::Index(i));
      auto element = Decode(object.via.array.ptr[i], type.element());
      if (type.kind() == Kind::kList) path_.pop_back();
      if (!element.ok()) return element.status();
      elements.push_back(std::move(element).value());
    }
    return type.kind() == Kind::kSet ? Value::Set(std::move(elements)) : Value::List(std::move(elements));
  }

  base::Result<Value> DecodeMap(const msgpack::object& object, const WireType& type) {
    if (object.type != msgpack::type::MAP) return Error("a map is required");
    std::map<std::string, Value> entries;
    for (uint32_t i = 0; i < object.via.map.size; ++i) {
      const auto& kv = object.via.map.ptr[i];
      if (kv.key.type != msgpack::type::STR) return Error("map keys must be strings");
      std::string key(kv.key.via.str.ptr, kv.key.via.str.size);
      path_.push_back(PathStep::Key(key));
      auto element = Decode(kv.val, type.element());
      path_.pop_back();
      if (!element.ok()) return element.status();
      // A key that occurs twice keeps its last value. The key is moved only here, after the path
      // step has been made from it.
      entries[std::move(key)] = std::move(element).value();
    }
    return Value::Map(std::move(entries));
  }

  // Attributes may come in any order, and a repeated one keeps its last value. Unlike the JSON
  // decoder, this one has no option to skip a name the type lacks; the error then has the path of
  // the enclosing object, because the step is pushed only for known names.
  base::Result<Value> DecodeObject(const msgpack::object& object, const WireType& type) {
    if (object.type != msgpack::type::MAP) return Error("an object is required");
    std::map<std::string, Value> fields;
    for (uint32_t i = 0; i < object.via.map.size; ++i) {
      const auto& kv = object.via.map.ptr[i];
      if (kv.key.type != msgpack::type::STR) return Error("attribute names must be strings");
      std::string name(kv.key.via.str.ptr, kv.key.via.str.size);
      auto attribute = type.attributes().find(name);
      if (attribute == type.attributes().end()) return Error("unsupported attribute " + name);
      path_.push_back(PathStep::Attribute(name));
      auto field = Decode(kv.val, attribute->second);
      path_.pop_back();
      if (!field.ok()) return field.status();
      fields[std::move(name)] = std::move(field).value();
    }
    // Attributes the host left out are null (absent blocks are empty).
    for (const auto& [name, attribute_type] : type.attributes()) {
      if (!fields.count(name)) {
        fields[name] = attribute_type.is_block_collection() ? EmptyCollection(attribute_type) : Value::Null();
      }
    }
    return Value::Object(std::move(fields));
  }

  AttributePath path_;
};

// Writes a Value in the form its type asks for. Children are appended directly after their
// container's header, so the count in a header must equal the number of elements written. A
// failure leaves the buffer half written; such an encoder must be dropped, as EncodeMsgpack does.
class Encoder {
 public:
  Encoder() : packer_(buffer_) {}

  base::Status Encode(const Value& value, const WireType& type) {
    // Checked before the kind, so an unknown fits any type. It is written as d4 00 00: a one-byte
    // extension of type 0 whose byte is zero. Decoder reads it back as unknown, whatever the code.
    if (value.is_unknown()) {
      packer_.pack_ext(1, 0);
      packer_.pack_ext_body("\0", 1);
      return {};
    }
    if (value.is_null()) {
      // The counterpart of the decoder's rule: a null block collection goes out as an empty array,
      // and so reads back as an empty collection and not as null.
      if (type.is_block_collection()) {
        packer_.pack_array(0);
      } else {
        packer_.pack_nil();
      }
      return {};
    }
    switch (type.kind()) {
      case Kind::kString:
        if (value.kind() != Value::Kind::kString) return Mismatch(value, type);
        packer_.pack_str(static_cast<uint32_t>(value.as_string().size()));
        packer_.pack_str_body(value.as_string().data(), static_cast<uint32_t>(value.as_string().size()));
        return {};
      case Kind::kNumber:
        if (value.kind() != Value::Kind::kInt) return Mismatch(value, type);
        packer_.pack_int64(value.as_int());
        return {};
      case Kind::kBool:
        if (value.kind() != Value::Kind::kBool) return Mismatch(value, type);
        value.as_bool() ? packer_.pack_true() : packer_.pack_false();
        return {};
      case Kind::kList:
      case Kind::kSet:
        // Lists and sets have the same wire form, so either kind of value is accepted for either
        // type; the reader's type decides which one it becomes.
        if (value.kind() != Value::Kind::kList && value.kind() != Value::Kind::kSet) return Mismatch(value, type);
        packer_.pack_array(static_cast<uint32_t>(value.elements().size()));
        for (const auto& element : value.elements()) {
          auto status = Encode(element, type.element());
          if (!status.ok()) return status;
        }
        return {};
      case Kind::kMap:
        // Maps and objects are likewise interchangeable here, as both expose their entries through
        // fields().
        if (value.kind() != Value::Kind::kMap && value.kind() != Value::Kind::kObject) return Mismatch(value, type);
        packer_.pack_map(static_cast<uint32_t>(value.fields().size()));
        for (const auto& [key, element] : value.fields()) {
          PackKey(key);
          auto status = Encode(element, type.element());
          if (!status.ok()) return status;
        }
        return {};
      case Kind::kObject: return EncodeObject(value, type);
    }
    return Mismatch(value, type);
  }

  std::string Bytes() const { return std::string(buffer_.data(), buffer_.size()); }

 private:
  base::Status EncodeObject(const Value& value, const WireType& type) {
    if (value.kind() != Value::Kind::kObject && value.kind() != Value::Kind::kMap) return Mismatch(value, type);
    // The loop that writes walks the type's attributes, so a surplus field would vanish without
    // notice; it is refused before anything of this object is written.
    for (const auto& [name, _] : value.fields()) {
      if (!type.attributes().count(name)) {
        return base::Status::Error("value has attribute " + name + " that its type lacks");
      }
    }
    // The count comes from the type, not the value, to match the loop below, which writes one
    // entry per attribute of the type.
    packer_.pack_map(static_cast<uint32_t>(type.attributes().size()));
    for (const auto& [name, attribute_type] : type.attributes()) {
      PackKey(name);
      auto status = Encode(value.field(name), attribute_type);
      if (!status.ok()) return status;
    }
    return {};
  }

  void PackKey(const std::string& key) {
    packer_.pack_str(static_cast<uint32_t>(key.size()));
    packer_.pack_str_body(key.data(), static_cast<uint32_t>(key.size()));
  }

  // Names the kind only: the value itself may be a secret.
  static base::Status Mismatch(const Value& value, const WireType& type) {
    // Indexed by the numeric value of Value::Kind, so the names must stay in that enum's order and
    // grow with it.
    static const char* const kKinds[] = {"null", "unknown", "string", "number", "bool",
                                         "list", "set",     "map",    "object"};
    return base::Status::Error(std::string("a ") + kKinds[static_cast<int>(value.kind())] +
                               " value does not fit type " + type.JsonText());
  }

  // Must be declared before packer_, which writes into it by reference and is constructed with it.
  msgpack::sbuffer buffer_;
  msgpack::packer<msgpack::sbuffer> packer_;
};

}  // namespace

base::Result<Value> DecodeMsgpack(std::string_view bytes, const WireType& type) {
  // Has to run before unpack, which reserves memory from the declared counts.
  if (base::Status checked = CheckEncoding(bytes); !checked.ok()) return checked;
  try {
    size_t offset = 0;
    // The string, binary and extension limits are the input size, which no payload can exceed.
    msgpack::unpack_limit limit(kMaxElements, kMaxElements, bytes.size(), bytes.size(), bytes.size(), kMaxDepth);
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size(), offset, nullptr, nullptr, limit);
    if (offset != bytes.size()) return DecodeError({}, "unexpected bytes after the msgpack value");
    // The object tree belongs to handle, which lives until the Value has been built.
    return Decoder().Decode(handle.get(), type);
  } catch (const std::exception& e) {
    return DecodeError({}, std::string("malformed msgpack: ") + e.what());
  }
}

base::Result<std::string> EncodeMsgpack(const Value& value, const WireType& type) {
  Encoder encoder;
  auto status = encoder.Encode(value, type);
  if (!status.ok()) return status;
  return encoder.Bytes();
}

}  // namespace framework
