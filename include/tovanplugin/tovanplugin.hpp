#pragma once

// Everything a plug-in author needs: the interfaces the library calls, the interfaces the
// library offers to a device, the property list, the factory types and export macro, and the
// optional stream notices (device/IStreamNotices.hpp).
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovanplugin/IConverter.hpp>
#include <tovanplugin/ICustomInfo.hpp>
#include <tovanplugin/IDataBuffer.hpp>
#include <tovanplugin/IMessageInfo.hpp>
#include <tovanplugin/IPropertyInfo.hpp>
#include <tovanplugin/channel/IControl.hpp>
#include <tovanplugin/channel/IDataSink.hpp>
#include <tovanplugin/channel/IDataSource.hpp>
#include <tovanplugin/device/IDataSink.hpp>
#include <tovanplugin/device/IDataSource.hpp>
#include <tovanplugin/device/IDevice.hpp>
#include <tovanplugin/device/IPolledInput.hpp>
#include <tovanplugin/device/IPolledOutput.hpp>
#include <tovanplugin/device/IStreamNotices.hpp>
#include <tovanplugin/device/PropertyList.hpp>
#include <tovanplugin/export.hpp>
#include <tovanplugin/factories.hpp>
