// Resource ids of the streams area (and of the mount table in core, which shares its owner).
#pragma once

#define IDS_ROOT_REGISTRY_FAILED 185
