// Resource ids of the core area.
#pragma once
