#pragma once

// The plug-in author's devkit: ready buffers and records, the contract by which a device and a
// converter of different authors read each other's buffers and records (contract.hpp), and the
// option reader. Header-only; include it after, or instead of, <tovanplugin/tovanplugin.hpp>.
#include <tovandevkit/CustomRecord.hpp>
#include <tovandevkit/DataBufferDeleter.hpp>
#include <tovandevkit/ISampleBuffer.hpp>
#include <tovandevkit/IValueProperty.hpp>
#include <tovandevkit/MessageRecord.hpp>
#include <tovandevkit/OptionReader.hpp>
#include <tovandevkit/PropertyRecord.hpp>
#include <tovandevkit/SampleBuffer.hpp>
#include <tovandevkit/SampleDescription.hpp>
#include <tovandevkit/contract.hpp>
#include <tovanplugin/tovanplugin.hpp>
