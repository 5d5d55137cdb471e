"""The main job: until the simulation engine lands, show the build of the installed module."""
import kvq_sdk

print(kvq_sdk.full_version())
