# The download runs over a live multiplexer: the multiplexer tests' temporary
# home and runtime start-up come along.
list(APPEND _area_sources ${CMAKE_CURRENT_SOURCE_DIR}/mux/mux_env.cpp)
