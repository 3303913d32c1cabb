# Schema files the desktop client compiles, with everything they import.
set(ZARN_CLIENT_SCHEMA_FILES
  Database/SoundDatabase.proto
  Database/SoundDatabaseRecord.proto
  Database/SoundDatabaseSearchCondition.proto
  Database/SoundDatabaseSortCondition.proto
  Parameter/ControlTaper.proto
  Parameter/ParameterDescriptor.proto
  Parameter/Value.proto
  Storage/ObjectInfo.proto
)
