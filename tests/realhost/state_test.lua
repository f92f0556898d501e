-- SPDX-License-Identifier: MIT
-- Cobaltmouth's state in a real Ardour session: a program selected and several parameters
-- set by the host survive saving, closing and loading the session. Ardour keeps them in
-- the plug-in's state chunk: the saved session holds a "TOVP" chunk with exactly those
-- values, and a value changed inside that chunk is the value the plug-in comes back with.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))
local work = os.getenv("COBALTMOUTH_REALHOST_WORK")

local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function base64_decode(text)
  local bytes, bits, count = {}, 0, 0
  for c in text:gmatch("[%w%+/]") do
    bits = (bits << 6) | (alphabet:find(c, 1, true) - 1)
    count = count + 6
    if count >= 8 then
      count = count - 8
      bytes[#bytes + 1] = string.char((bits >> count) & 0xFF)
    end
  end
  return table.concat(bytes)
end

local function base64_encode(data)
  local out = {}
  for i = 1, #data, 3 do
    local a, b, c = data:byte(i, i + 2)
    local n = (a << 16) | ((b or 0) << 8) | (c or 0)
    for k = 0, 3 do
      if k <= #data - i + 1 then
        local at = ((n >> (18 - 6 * k)) & 63) + 1
        out[#out + 1] = alphabet:sub(at, at)
      else
        out[#out + 1] = "="
      end
    end
  end
  return table.concat(out)
end

-- The chunk Ardour saved in the session file, and the whole file's text.
local function saved_chunk(path)
  local file = assert(io.open(path, "r"), "no session file " .. path)
  local xml = file:read("a")
  file:close()
  local content = xml:match("<chunk[^>]*>([^<]*)</chunk>")
  return content and base64_decode(content), xml
end

-- The chunk's entries: id, plain value and normalized value, in order.
local function entries(chunk)
  local list = {}
  local count = string.unpack("<I4", chunk, 9)
  local p = 13
  for _ = 1, count do
    local length = chunk:byte(p)
    local id = chunk:sub(p + 1, p + length)
    local plain, normalized = string.unpack("<ff", chunk, p + 1 + length)
    list[#list + 1] = {id = id, plain = plain, normalized = normalized, at = p + 1 + length}
    p = p + 9 + length
  end
  return list, p
end

-- The plug-in's parameter count, as the host reads it once the plug-in is inserted.
local count = 0

local function all_values(processor)
  local values = {}
  for i = 0, count - 1 do values[i] = rh.parameter(processor, i) end
  return values
end

local function expect_values(processor, expected, what)
  for i = 0, count - 1 do
    rh.expect_near(rh.parameter(processor, i), expected[i], 1e-7, what .. ", parameter " .. i)
  end
end

rh.use_dummy_backend()
local session = rh.new_session("state")
local track = rh.add_stereo_track(session, "Voice")
local processor, plugin = rh.insert_plugin(session, track, "Cobaltmouth")
count = plugin:parameter_count()
rh.expect(count > 17, "the plug-in has the parameters set below")
processor:activate()
rh.expect(rh.run_engine(session, 0.5), "engine running")

-- The host's changes: program "Chipmunk", then six parameters of different kinds.
rh.expect(plugin:load_preset(rh.program(plugin, "Chipmunk")), "program Chipmunk selected")
local set = {[0] = 0.8, [6] = 1.0, [7] = 0.123, [9] = 0.9, [14] = 0.3, [16] = 0.25}
for index, value in pairs(set) do rh.expect(rh.set_parameter(processor, index, value), "set " .. index) end
rh.expect(rh.run_engine(session, 0.5), "engine running after the changes")
local before = all_values(processor)
for index, value in pairs(set) do rh.expect_near(before[index], value, 1e-7, "host holds " .. index) end
rh.expect_near(before[5], 19 / 24, 1e-7, "Chipmunk's formant +7 st")
rh.expect_near(before[17], 0.375, 1e-7, "Chipmunk's low bands -3 dB")

-- Saved, closed and loaded again: every value comes back.
session = rh.reopen_session(session)
local reopened = rh.first_plugin(rh.route(session, "Voice"))
expect_values(reopened, before, "after reopening")

-- What Ardour saved is our chunk, with those values in it.
local path = work .. "/sessions/state/state.ardour"
local chunk, xml = saved_chunk(path)
rh.expect(chunk ~= nil, "the session holds a chunk for the plug-in")
chunk = chunk or ""
rh.expect_equal(chunk:sub(1, 4), "TOVP", "chunk magic")
local list, ends = entries(chunk)
rh.expect_equal(#list, count, "chunk entries")
rh.expect_equal(ends, #chunk - 3, "entries end before the 4-byte extra length")
for i, entry in ipairs(list) do
  rh.expect_near(entry.normalized, before[i - 1], 1e-7, "chunk value of " .. entry.id)
end

-- A value changed inside the saved chunk (Dry Mic, its own entry says 30 %) is the value the
-- plug-in is loaded with: the load goes through the chunk.
close_session()
local dry = list[15]
rh.expect_equal(dry.id, "dry", "entry 14 is dry")
local changed = chunk:sub(1, dry.at - 1) .. string.pack("<ff", 90.0, 0.9) .. chunk:sub(dry.at + 8)
local edited = xml:gsub("(<chunk[^>]*>)[^<]*(</chunk>)", "%1" .. base64_encode(changed) .. "%2")
local file = assert(io.open(path, "w"))
file:write(edited)
file:close()
session = assert(load_session(work .. "/sessions/state", "state"), "cannot load the edited session")
local loaded = rh.first_plugin(rh.route(session, "Voice"))
local expected = {}
for i = 0, count - 1 do expected[i] = before[i] end
expected[14] = 0.9
expect_values(loaded, expected, "after loading the edited chunk")
rh.expect(rh.run_engine(session, 0.5), "engine running after loading")
rh.expect_near(rh.parameter(loaded, 14), 0.9, 1e-7, "dry kept while running")

rh.finish()
