#pragma once

// Everything a host application needs.
#include <bravok/BkException.hpp>
#include <bravok/BkString.hpp>
#include <tovancore/Channel.hpp>
#include <tovancore/Converter.hpp>
#include <tovancore/InputStream.hpp>
#include <tovancore/NullEventHandler.hpp>
#include <tovancore/OutputStream.hpp>
#include <tovancore/Stream.hpp>
#include <tovancore/errors.hpp>
#include <tovancore/version.hpp>
