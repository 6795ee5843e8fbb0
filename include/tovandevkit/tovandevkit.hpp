#pragma once

// The plug-in author's devkit: ready buffers and records, the contract by which a device and a
// converter of different authors read each other's buffers and records (contract.hpp), the
// option table that a device reads its options with and describes them from (OptionTable.hpp,
// DeviceDescriber.hpp), and the option reader beneath it. Header-only; include it after, or instead
// of, <tovanplugin/tovanplugin.hpp>.
#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/DeviceDescriber.hpp>
#include <tovandevkit/DeviceDescription.hpp>
#include <tovandevkit/FrameBlock.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/IValueProperty.hpp>
#include <tovandevkit/JsonText.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/ModuleBlockPool.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/OptionTable.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovandevkit/SampleBlockPool.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovandevkit/SampleDescription.hpp>
#include <tovandevkit/StreamNoticesExport.hpp>
#include <tovandevkit/contract.hpp>
#include <tovanplugin/tovanplugin.hpp>
