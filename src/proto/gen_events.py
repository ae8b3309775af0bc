#!/usr/bin/env python3
"""Generates the C++ side of events.proto at build time.

Reads the subset of proto3 that the event package uses (see the head of events.proto)
and writes, into the output folder:

  proto/event_payload_members.hpp   forward declarations of the message structs, the
                                    PayloadMember enumeration and the table sizes
  proto/event_payload_factories.inc one static factory of Payload per member, included
                                    inside the class
  proto/event_messages.hpp          the plain structs of the event messages
  event_tables.cpp                  the message table the codec runs on and the member
                                    table with its event type names
  event_ops_<N>.cpp                 for a share of the message types each: the field
                                    tables, the functions the message table points to
                                    (create, copy, compare, destroy, reach inside a
                                    holder) and the payload factories; they are nearly
                                    all of the compiling work, which so runs in parallel

Anything outside the subset (another syntax, an enum, a map, a repeated scalar, a
second oneof, a member without its event type name) stops the build with a message
naming the line, so the schema cannot drift into what the codec does not handle.

Usage: gen_events.py <events.proto> <output folder> <number of event_ops files>
"""

import os
import re
import sys

SCALARS = {
    "string": ("kString", "std::string"),
    "bool": ("kBool", "bool"),
    "int32": ("kInt32", "std::int32_t"),
    "uint32": ("kUint32", "std::uint32_t"),
    "int64": ("kInt64", "std::int64_t"),
    "uint64": ("kUint64", "std::uint64_t"),
}

# Message types whose C++ struct is written by hand (they carry documentation and
# conversions of their own); the generator still describes them and checks, with
# static_asserts, that their members have the types the schema gives.
HANDWRITTEN = {
    "Timestamp": "proto/event_timestamp.hpp",
    "EventEnvelope": "proto/event_envelope.hpp",
}
ENVELOPE = "EventEnvelope"

CPP_KEYWORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
    char16_t char32_t class compl concept const consteval constexpr constinit const_cast
    continue co_await co_return co_yield decltype default delete do double dynamic_cast else
    enum explicit export extern false float for friend goto if inline int long mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid
    typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split()
)

EVENT_TYPE = re.compile(r"^[a-z][a-z0-9_]*\.[a-z][a-z0-9_]*$")


class SchemaError(Exception):
    pass


class Field:
    def __init__(self, number, name, type_name, repeated, line):
        self.number = number
        self.name = name
        self.type_name = type_name
        self.repeated = repeated
        self.line = line

    @property
    def cpp_name(self):
        return self.name + "_" if self.name in CPP_KEYWORDS else self.name

    @property
    def is_message(self):
        return self.type_name not in SCALARS


class Member:
    def __init__(self, number, name, type_name, event_type, line):
        self.number = number
        self.name = name
        self.type_name = type_name
        self.event_type = event_type
        self.line = line

    @property
    def enumerator(self):
        return "k" + "".join(p.capitalize() for p in self.name.split("_"))


class Message:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.fields = []  # declaration order; the oneof stands in as a Field of type None
        self.oneof_name = None
        self.members = []


def parse(path):
    messages = []
    current = None
    in_oneof = False
    saw_syntax = saw_package = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        code, _, comment = raw.partition("//")
        code = code.strip()
        comment = comment.strip()
        if not code:
            continue

        def fail(why):
            raise SchemaError(f"{path}:{number}: {why}: {raw.strip()}")

        if current is None:
            if code == 'syntax = "proto3";':
                saw_syntax = True
                continue
            if code == "package rux.events.v1;":
                saw_package = True
                continue
            m = re.fullmatch(r"message (\w+) \{(\})?", code)
            if not m:
                fail("expected a message")
            current = Message(m[1], number)
            if m[2]:
                messages.append(current)
                current = None
            continue
        if code == "}":
            if in_oneof:
                in_oneof = False
            else:
                messages.append(current)
                current = None
            continue
        m = re.fullmatch(r"oneof (\w+) \{", code)
        if m:
            if in_oneof or current.oneof_name is not None or current.name != ENVELOPE:
                fail("only EventEnvelope has a oneof, and only one")
            current.oneof_name = m[1]
            current.fields.append(Field(None, m[1], None, False, number))
            in_oneof = True
            continue
        m = re.fullmatch(r"(repeated )?([A-Za-z][\w.]*) (\w+) = (\d+);", code)
        if not m:
            fail("not a field of the supported subset")
        repeated, type_name, name, field_number = bool(m[1]), m[2], m[3], int(m[4])
        if in_oneof:
            if repeated or type_name in SCALARS:
                fail("a oneof member is a message")
            if not EVENT_TYPE.fullmatch(comment):
                fail("a oneof member needs its event type name as its comment")
            current.members.append(Member(field_number, name, type_name, comment, number))
            continue
        if repeated and type_name in SCALARS and type_name != "string":
            fail("repeated scalars are packed on the wire, which the codec does not write")
        current.fields.append(Field(field_number, name, type_name, repeated, number))
    if current is not None:
        raise SchemaError(f"{path}: message {current.name} is not closed")
    if not (saw_syntax and saw_package):
        raise SchemaError(f'{path}: needs syntax = "proto3" and package rux.events.v1')
    return messages


def check(messages):
    by_name = {}
    for msg in messages:
        if msg.name in by_name:
            raise SchemaError(f"message {msg.name} declared twice")
        by_name[msg.name] = msg
    for name in HANDWRITTEN:
        if name not in by_name:
            raise SchemaError(f"message {name} is missing")
    for msg in messages:
        numbers, names = set(), set()
        for f in msg.fields:
            if f.type_name is None:
                continue
            if not (1 <= f.number <= 2047):
                raise SchemaError(f"{msg.name}.{f.name}: field numbers run from 1 to 2047")
            if f.number in numbers or f.name in names:
                raise SchemaError(f"{msg.name}.{f.name}: number or name used twice")
            numbers.add(f.number)
            names.add(f.name)
            if f.is_message and f.type_name not in by_name:
                raise SchemaError(f"{msg.name}.{f.name}: unknown type {f.type_name}")
        if msg.members:
            previous = 0
            for mem in msg.members:
                if mem.number <= previous:
                    raise SchemaError(f"member {mem.name}: members are declared in ascending field order")
                previous = mem.number
                if mem.number in numbers or mem.name in names:
                    raise SchemaError(f"member {mem.name}: number or name used twice")
                numbers.add(mem.number)
                names.add(mem.name)
                if mem.type_name not in by_name or mem.type_name in HANDWRITTEN:
                    raise SchemaError(f"member {mem.name}: unknown type {mem.type_name}")
            events = [m.event_type for m in msg.members]
            if len(set(events)) != len(events):
                raise SchemaError("an event type name is used twice")
    envelope = by_name[ENVELOPE]
    if envelope.oneof_name is None:
        raise SchemaError("EventEnvelope has no payload oneof")
    return by_name


def struct_order(messages, by_name):
    """Generated structs in declaration order, each after the types its fields hold."""
    done = set(HANDWRITTEN)
    order = []

    def visit(msg, trail):
        if msg.name in done:
            return
        if msg.name in trail:
            raise SchemaError(f"message {msg.name} contains itself")
        for f in msg.fields:
            if f.type_name is not None and f.is_message:
                visit(by_name[f.type_name], trail | {msg.name})
        done.add(msg.name)
        order.append(msg)

    for msg in messages:
        visit(msg, set())
    return order


def cpp_type(f):
    if f.type_name is None:
        return "Payload"
    if f.is_message:
        return f"std::vector<{f.type_name}>" if f.repeated else f"std::optional<{f.type_name}>"
    base = SCALARS[f.type_name][1]
    return f"std::vector<{base}>" if f.repeated else base


def default_init(f):
    # Every member has an initializer, so that designated initialisers may leave fields
    # out without -Wmissing-field-initializers.
    if f.type_name == "bool":
        return " = false"
    if f.type_name in ("int32", "uint32", "int64", "uint64") and not f.repeated:
        return " = 0"
    return "{}"


ACCESSORS = """std::span<const MessageDescriptor> message_descriptors() noexcept { return kMessageDescriptors; }

const MessageDescriptor& message_descriptor(std::uint16_t index) noexcept { return kMessageDescriptors[index]; }

std::span<const PayloadMemberDescriptor> payload_member_descriptors() noexcept { return kPayloadMemberDescriptors; }

const PayloadMemberDescriptor& payload_member_descriptor(PayloadMember member) noexcept {
  return kPayloadMemberDescriptors[static_cast<std::size_t>(member)];
}

std::optional<PayloadMember> payload_member_for_field(std::uint64_t field_number) noexcept {
  if (field_number >= std::size(kPayloadMemberByField)) return std::nullopt;
  const std::int16_t index = kPayloadMemberByField[field_number];
  if (index < 0) return std::nullopt;
  return static_cast<PayloadMember>(index);
}

"""

BANNER = "// Generated by src/proto/gen_events.py from src/proto/events.proto. Do not edit.\n"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def gen_members_header(messages, envelope, index_of):
    out = [BANNER]
    out.append("// What a header needs to name the payload members without the message structs.\n")
    out.append("#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace rux::events {\n\n")
    for msg in messages:
        out.append(f"struct {msg.name};\n")
    out.append("\n// Message types by their index in the message table (declaration order).\n")
    out.append(f"inline constexpr std::size_t kMessageTypeCount = {len(messages)};\n")
    out.append(f"inline constexpr std::uint16_t kTimestampMessageType = {index_of['Timestamp']};\n")
    out.append(f"inline constexpr std::uint16_t kEnvelopeMessageType = {index_of[ENVELOPE]};\n")
    payload_types = {m.type_name for m in envelope.members}
    out.append(f"// Types that serve as payload members.\ninline constexpr std::size_t kPayloadMessageTypeCount = {len(payload_types)};\n\n")
    out.append("// The payload members in declaration order, which is ascending field order; the\n")
    out.append("// value is the member index.\n")
    out.append("enum class PayloadMember : std::uint16_t {\n")
    for i, mem in enumerate(envelope.members):
        out.append(f"  {mem.enumerator} = {i},  // {mem.number} {mem.type_name} {mem.event_type}\n")
    out.append("};\n\n")
    out.append(f"inline constexpr std::size_t kPayloadMemberCount = {len(envelope.members)};\n")
    out.append(f"inline constexpr std::uint32_t kMaxPayloadFieldNumber = {envelope.members[-1].number};\n\n")
    out.append("}  // namespace rux::events\n")
    return "".join(out)


def gen_factories(envelope):
    out = [BANNER]
    out.append("// Included inside class Payload: one factory per member, named after the member.\n")
    for mem in envelope.members:
        out.append(f"[[nodiscard]] static Payload {mem.name}({mem.type_name} message);  // {mem.event_type}\n")
    return "".join(out)


def gen_messages_header(order):
    out = [BANNER]
    out.append("// The event messages as plain values. Field numbers and wire rules live in the\n")
    out.append("// tables of event_tables.cpp; here each field is a member of the obvious type:\n")
    out.append("// strings as std::string, repeated fields as std::vector, message fields (which\n")
    out.append("// have presence) as std::optional. A field named like a C++ keyword gets a\n")
    out.append("// trailing underscore (`template_`).\n")
    out.append("#pragma once\n\n#include <cstdint>\n#include <optional>\n#include <string>\n#include <vector>\n\n")
    out.append('#include "proto/event_payload_members.hpp"\n#include "proto/event_timestamp.hpp"\n\n')
    out.append("namespace rux::events {\n")
    for msg, index in order:
        out.append(f"\nstruct {msg.name} {{\n")
        out.append(f"  static constexpr std::uint16_t kMessageType = {index};\n")
        if msg.fields:
            out.append("\n")
        for f in msg.fields:
            out.append(f"  {cpp_type(f)} {f.cpp_name}{default_init(f)};  // {f.number}\n")
        out.append(f"\n  friend bool operator==(const {msg.name}&, const {msg.name}&) = default;\n")
        out.append("};\n")
    out.append("\n}  // namespace rux::events\n")
    return "".join(out)


def gen_tables(messages, envelope, index_of, nested_types):
    out = [BANNER]
    out.append('#include "proto/descriptor_ops.hpp"\n')
    out.append('#include "proto/event_envelope.hpp"\n#include "proto/event_messages.hpp"\n\n')
    out.append("namespace rux::events {\n\n")
    out.append("// Defined and instantiated in the event_ops_<N>.cpp files.\n")
    for msg in messages:
        for line in instantiations(msg, nested_types):
            out.append(f"extern {line}\n")
    for msg in messages:
        if msg.fields:
            out.append(f"extern const FieldDescriptor kFields{msg.name}[{len(msg.fields)}];\n")
    out.append("\nnamespace {\n\n")
    out.append(f"constinit const MessageDescriptor kMessageDescriptors[{len(messages)}] = {{\n")
    for msg in messages:
        i = index_of[msg.name]
        fields = f"kFields{msg.name}" if msg.fields else "{}"
        held = "detail::held_ops" if msg.name in nested_types else "detail::no_held_ops"
        out.append(f'    detail::describe<{msg.name}>("{msg.name}", {i}, {fields}, {held}<{msg.name}>()),\n')
    out.append("};\n\n")
    out.append(f"const PayloadMemberDescriptor kPayloadMemberDescriptors[{len(envelope.members)}] = {{\n")
    for mem in envelope.members:
        out.append(f'    {{{mem.number}, "{mem.name}", "{mem.event_type}", {index_of[mem.type_name]}}},\n')
    out.append("};\n\n")
    last = envelope.members[-1].number
    table = [-1] * (last + 1)
    for i, mem in enumerate(envelope.members):
        table[mem.number] = i
    out.append(f"const std::int16_t kPayloadMemberByField[{last + 1}] = {{")
    for i, v in enumerate(table):
        if i % 24 == 0:
            out.append("\n   ")
        out.append(f" {v},")
    out.append("\n};\n\n")
    out.append("}  // namespace\n\n")
    out.append(ACCESSORS)
    out.append("}  // namespace rux::events\n")
    return "".join(out)


def instantiations(msg, nested_types):
    """The explicit instantiations of the functions the message table points to."""
    t = msg.name
    lines = [
        f"template void* detail::create<{t}>();",
        f"template void* detail::clone<{t}>(const void*);",
        f"template void detail::destroy<{t}>(void*);",
        f"template bool detail::equal<{t}>(const void*, const void*);",
    ]
    if t in nested_types:
        lines += [
            f"template const void* detail::held_get<{t}>(const void*);",
            f"template void* detail::held_make<{t}>(void*);",
            f"template std::size_t detail::held_size<{t}>(const void*);",
            f"template const void* detail::held_at<{t}>(const void*, std::size_t);",
            f"template void* detail::held_add<{t}>(void*);",
        ]
    return lines


def field_table(msg, index_of):
    """The field table of a message, checked against its struct."""
    out = []
    for f in msg.fields:
        out.append(f"static_assert(std::is_same_v<decltype({msg.name}::{f.cpp_name}), {cpp_type(f)}>);\n")
    if msg.name not in HANDWRITTEN:
        out.append(f"static_assert({msg.name}::kMessageType == {index_of[msg.name]});\n")
    if not msg.fields:
        return out
    out.append(f"extern constinit const FieldDescriptor kFields{msg.name}[{len(msg.fields)}] = {{\n")
    for f in msg.fields:
        if f.type_name is None:
            kind, number, sub = "FieldType::kOneof", 0, 0
        elif f.is_message:
            kind, number, sub = "FieldType::kMessage", f.number, index_of[f.type_name]
        else:
            kind, number, sub = f"FieldType::{SCALARS[f.type_name][0]}", f.number, 0
        repeated = "true" if f.repeated else "false"
        out.append(
            f'    {{{number}, "{f.name}", {kind}, {repeated}, {sub}, '
            f"+[](void* m) -> void* {{ return &static_cast<{msg.name}*>(m)->{f.cpp_name}; }}}},\n"
        )
    out.append("};\n\n")
    return out


def gen_ops(part, messages, envelope, index_of, nested_types):
    out = [BANNER]
    out.append(f"// Part {part} of the field tables and the functions behind the message table\n")
    out.append("// (see event_tables.cpp).\n")
    out.append("#include <type_traits>\n\n")
    out.append('#include "proto/descriptor_ops.hpp"\n')
    out.append('#include "proto/event_envelope.hpp"\n#include "proto/event_messages.hpp"\n\n')
    out.append("namespace rux::events {\n\n")
    names = {m.name for m in messages}
    for msg in messages:
        out += field_table(msg, index_of)
    for msg in messages:
        for line in instantiations(msg, nested_types):
            out.append(line + "\n")
    for mem in envelope.members:
        if mem.type_name in names:
            out.append(
                f"\nPayload Payload::{mem.name}({mem.type_name} message) {{\n"
                f"  return Payload(PayloadMember::{mem.enumerator}, new {mem.type_name}(std::move(message)));\n}}\n"
            )
    out.append("\n}  // namespace rux::events\n")
    return "".join(out)


def main():
    if len(sys.argv) != 4 or not sys.argv[3].isdigit() or int(sys.argv[3]) < 1:
        print(__doc__, file=sys.stderr)
        return 2
    proto, out_dir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        messages = parse(proto)
        by_name = check(messages)
        order = struct_order(messages, by_name)
    except SchemaError as e:
        print(f"gen_events.py: {e}", file=sys.stderr)
        return 1
    index_of = {m.name: i for i, m in enumerate(messages)}
    envelope = by_name[ENVELOPE]
    nested_types = {f.type_name for m in messages for f in m.fields if f.type_name is not None and f.is_message}
    write_if_changed(os.path.join(out_dir, "proto/event_payload_members.hpp"),
                     gen_members_header(messages, envelope, index_of))
    write_if_changed(os.path.join(out_dir, "proto/event_payload_factories.inc"), gen_factories(envelope))
    write_if_changed(os.path.join(out_dir, "proto/event_messages.hpp"),
                     gen_messages_header([(m, index_of[m.name]) for m in order]))
    write_if_changed(os.path.join(out_dir, "event_tables.cpp"),
                     gen_tables(messages, envelope, index_of, nested_types))
    # Contiguous shares of the messages in declaration order, as even as they come.
    for part in range(parts):
        share = [m for i, m in enumerate(messages) if i * parts // len(messages) == part]
        write_if_changed(os.path.join(out_dir, f"event_ops_{part}.cpp"),
                         gen_ops(part, share, envelope, index_of, nested_types))
    return 0


if __name__ == "__main__":
    sys.exit(main())
