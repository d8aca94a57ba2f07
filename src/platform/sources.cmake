# Units of src/platform: everything that differs between the operating systems.
list(APPEND CORE_SOURCES
  src/platform/volume_names.cc
)
