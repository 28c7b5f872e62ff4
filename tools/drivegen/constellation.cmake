# The synthetic GPS and Galileo constellation: broadcast ephemerides and the satellites' own
# positions and clocks.
target_sources(drive_generator PRIVATE ${CMAKE_CURRENT_LIST_DIR}/constellation.cpp)
