// Resource ids of the streams area.
#pragma once
