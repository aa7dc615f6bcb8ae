/*
 * Turns attribute values into a text form, hashes that text with CRC-32 and uses the hash as the
 * identity of a set element. The block, member and value serialisers call one another to walk
 * nested schemas, and a nested set goes back through SetHashOf and OrderSet on the way. SetHashOf
 * chooses the hash for a set attribute; OrderSet then passes the elements through a HashSet, which
 * drops repeats and fixes the order.
 */
#include "framework/set.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

#include "framework/schema_value.h"

namespace framework {
namespace {

// Declared ahead because blocks, members and values serialise one another recursively.
void SerializeValue(std::string* out, const Attribute& attribute, const Value& value);

void SerializeBlock(std::string* out, const SchemaMap& block, const Value& element) {
  for (const auto& [name, attribute] : block) {  // std::map: key order
    out->append(name);
    out->push_back(':');
    SerializeValue(out, attribute, element.field(name));
  }
}

void SerializePrimitive(std::string* out, AttributeKind kind, const Value& value) {
  switch (kind) {
    case AttributeKind::kInt: out->append(std::to_string(value.as_int())); break;
    case AttributeKind::kBool: out->push_back(value.as_bool() ? '1' : '0'); break;
    default: out->append(value.as_string()); break;
  }
}

// Writes one list or set element with its own terminator. A list of the integers 1 and 2 becomes
// "(1;2;);", and a list holding one block with integer field a = 1 becomes "(<a:1;>;);".
void SerializeMember(std::string* out, const Attribute& collection, const Value& element) {
  if (collection.is_block()) {
    out->push_back('<');
    SerializeBlock(out, collection.element_block->attributes, element);
    out->append(">;");
    return;
  }
  SerializePrimitive(out, *collection.element_kind, element);
  out->push_back(';');
}

// Unset values serialise as their zero value, so a block whose optional
// field is left out equals one that spells out the zero value.
void SerializeValue(std::string* out, const Attribute& attribute, const Value& raw) {
  const Value value = WithZeroes(attribute, raw);
  switch (attribute.kind) {
    case AttributeKind::kString:
    case AttributeKind::kInt:
    case AttributeKind::kBool:
      SerializePrimitive(out, attribute.kind, value);
      break;
    case AttributeKind::kList:
      out->push_back('(');
      for (const auto& e : value.elements()) SerializeMember(out, attribute, e);
      out->push_back(')');
      break;
    case AttributeKind::kSet:
      out->push_back('{');
      // Sorted by hash first, so listing distinct elements in another order does not change the
      // text of the enclosing block.
      for (const auto& e : OrderSet(SetHashOf(attribute), value.elements())) {
        SerializeMember(out, attribute, e);
      }
      out->push_back('}');
      break;
    case AttributeKind::kMap:
      out->push_back('[');
      for (const auto& [k, v] : value.fields()) {
        // A key with a null value hashes like a key that is absent.
        if (v.is_null()) continue;
        out->append(k);
        out->push_back(':');
        SerializePrimitive(out, attribute.element_kind.value_or(AttributeKind::kString), v);
        out->push_back(';');
      }
      out->push_back(']');
      break;
  }
  out->push_back(';');
}

}  // namespace

int HashString(std::string_view text) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uInt>(text.size()));
  // uLong may be 64 bits wide, so the value is cut to 32 bits before the sign is read: 0xFFFFFFFF
  // becomes -1 and the result is 1.
  const auto v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v >= 0) return v;
  // Negating this value would overflow int32_t.
  if (v == std::numeric_limits<int32_t>::min()) return 0;
  return -v;
}

std::string SerializeBlockForHash(const SchemaMap& block, const Value& element) {
  std::string out;
  SerializeBlock(&out, block, element);
  return out;
}

int HashBlock(const SchemaMap& block, const Value& element) {
  return HashString(SerializeBlockForHash(block, element));
}

SetHashFunc HashOfBlockField(std::string field) {
  return [field = std::move(field)](const Value& element) {
    return HashString(element.field(field).as_string());
  };
}

SetHashFunc SetHashOf(const Attribute& set_attribute) {
  if (set_attribute.set_hash) return set_attribute.set_hash;
  if (set_attribute.is_block()) {
    // The closure holds its own copy of element_block, not a reference to set_attribute.
    return [block = set_attribute.element_block](const Value& element) {
      return HashBlock(block->attributes, element);
    };
  }
  const AttributeKind kind = set_attribute.element_kind.value_or(AttributeKind::kString);
  return [kind](const Value& element) {
    // The bare text is hashed, without the ';' that SerializeMember adds: integer 5 hashes "5".
    std::string text;
    SerializePrimitive(&text, kind, element);
    return HashString(text);
  };
}

HashSet::HashSet(SetHashFunc hash) : hash_(std::move(hash)) {}

bool HashSet::Add(Value element) {
  // std::move is just a cast here, so the hash is computed before try_emplace can move the element
  // into the map.
  return elements_.try_emplace(std::to_string(hash_(element)), std::move(element)).second;
}

bool HashSet::Contains(const Value& element) const {
  return elements_.count(std::to_string(hash_(element))) > 0;
}

std::vector<Value> HashSet::List() const {
  std::vector<Value> out;
  out.reserve(elements_.size());
  for (const auto& [_, v] : elements_) out.push_back(v);
  return out;
}

std::vector<Value> OrderSet(const SetHashFunc& hash, std::vector<Value> elements) {
  HashSet set(hash);
  for (auto& e : elements) set.Add(std::move(e));
  return set.List();
}

}  // namespace framework
