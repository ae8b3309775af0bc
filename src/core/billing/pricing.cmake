# The pricing table is compiled into rux_core as a byte array generated from
# pricing.json (see embed_pricing.cmake). Included by src/core/CMakeLists.txt.
set(pricing_json ${CMAKE_CURRENT_LIST_DIR}/pricing.json)
set(pricing_cpp ${CMAKE_CURRENT_BINARY_DIR}/pricing_table.cpp)
add_custom_command(
  OUTPUT ${pricing_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${pricing_json} -DOUT=${pricing_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_pricing.cmake
  DEPENDS ${pricing_json} ${CMAKE_CURRENT_LIST_DIR}/embed_pricing.cmake
  COMMENT "Embedding the pricing table")
target_sources(rux_core PRIVATE ${pricing_cpp})
