// Resource ids of the catalogue area.
#pragma once
