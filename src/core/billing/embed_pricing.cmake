# Writes OUT, a C++ file holding the pricing table IN as a byte array and the function
# `compiled_pricing_json` over it, so that the program never reads the table from disk.
# Run as: cmake -DIN=<pricing.json> -DOUT=<file.cpp> -P embed_pricing.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "// Generated from ${IN} by embed_pricing.cmake; edit the JSON file instead.\n")
string(APPEND body "#include \"core/billing/pricing.hpp\"\n\n")
string(APPEND body "namespace rux::billing {\nnamespace {\n")
string(APPEND body "constexpr char kPricingJson[${size} + 1] = {\n  ${bytes}'\\0'};\n")
string(APPEND body "}  // namespace\n\n")
string(APPEND body "std::string_view compiled_pricing_json() { return {kPricingJson, ${size}}; }\n\n")
string(APPEND body "}  // namespace rux::billing\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
