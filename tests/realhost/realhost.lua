-- SPDX-License-Identifier: MIT
-- Helpers for ardour7-lua scripts that drive a real Ardour session around our plug-ins.
-- Loaded by a script run through ardour-run.sh:
--   local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))
-- Every check prints one line; rh.finish() closes the session, prints "RESULT: PASS" or
-- "RESULT: FAIL" and ends the interpreter with the matching status.

io.stdout:setvbuf("no")

local rh = {}
local failures = 0
local work = assert(os.getenv("COBALTMOUTH_REALHOST_WORK"), "run this through ardour-run.sh")

function rh.expect(condition, what)
  print((condition and "ok   " or "FAIL ") .. what)
  if not condition then failures = failures + 1 end
  return condition
end

function rh.expect_equal(actual, expected, what)
  local same = actual == expected
  if not same then what = what .. ": got " .. tostring(actual) .. ", want " .. tostring(expected) end
  return rh.expect(same, what)
end

function rh.expect_near(actual, expected, tolerance, what)
  local near = type(actual) == "number" and math.abs(actual - expected) <= tolerance
  if not near then what = what .. ": got " .. tostring(actual) .. ", want " .. tostring(expected) end
  return rh.expect(near, what)
end

-- Selects Ardour's "None (Dummy)" audio backend; sessions created afterwards run on it.
function rh.use_dummy_backend()
  local backend = AudioEngine:set_backend("None (Dummy)", "", "")
  assert(backend and not backend:isnil(), "Ardour offers no dummy backend")
  return backend
end

-- Creates a session under the run folder; its engine starts with it.
function rh.new_session(name, sample_rate)
  local folder = work .. "/sessions/" .. name
  local session = create_session(folder, name, sample_rate or 48000)
  assert(session, "cannot create session " .. name)
  return session
end

-- Saves the session, closes it and opens it again from disk.
function rh.reopen_session(session)
  local name = session:name()
  assert(session:save_state("", false, false, false, false, false) == 0, "cannot save " .. name)
  close_session()
  local reopened = load_session(work .. "/sessions/" .. name, name)
  assert(reopened, "cannot reopen session " .. name)
  return reopened
end

-- Ardour connects a new track's outputs to the master bus later, from its auto-connect
-- thread, which a busy machine can hold back past the next save or export. Waits (at most
-- 60 s) until both outputs of `route` reach the master bus.
function rh.wait_for_master(route)
  local out = route:output()
  for _ = 1, 600 do
    if out:audio(0):connected_to("Master/audio_in 1") and
        out:audio(1):connected_to("Master/audio_in 2") then
      return
    end
    ARDOUR.LuaAPI.usleep(100000)
  end
  error("Ardour did not connect " .. route:name() .. " to the master bus")
end

-- Adds a stereo audio track, once Ardour has connected it to the master bus.
function rh.add_stereo_track(session, name)
  local tracks = session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  assert(tracks:size() == 1, "cannot add track " .. name)
  rh.wait_for_master(tracks:front())
  return tracks:front()
end

-- Finds a track or bus by name.
function rh.route(session, name)
  local route = session:route_by_name(name)
  assert(route and not route:isnil(), "no route " .. name)
  return route
end

-- Inserts the LXVST plug-in called `name` at the top of `route`; returns its processor
-- (switched off until :activate()) and the plug-in behind it.
function rh.insert_plugin(session, route, name)
  local processor = ARDOUR.LuaAPI.new_plugin(session, name, ARDOUR.PluginType.LXVST, "")
  assert(not processor:isnil(), "Ardour knows no LXVST plug-in " .. name)
  assert(route:add_processor_by_index(processor, 0, nil, true) == 0, "cannot insert " .. name)
  return processor, processor:to_insert():plugin(0)
end

-- The first plug-in processor of `route`, and the plug-in behind it.
function rh.first_plugin(route)
  local processor = route:nth_plugin(0)
  assert(not processor:isnil(), "no plug-in on " .. route:name())
  return processor, processor:to_insert():plugin(0)
end

-- Parameter names as the host shows them, index 0 first.
function rh.parameter_names(plugin)
  local names = {}
  for i = 0, plugin:parameter_count() - 1 do
    local _, described = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    names[#names + 1] = described[2].label
  end
  return names
end

-- A parameter's value as the host holds it: normalized 0 to 1 for a VST 2 plug-in.
function rh.parameter(processor, index)
  return (ARDOUR.LuaAPI.get_processor_param(processor, index))
end

function rh.set_parameter(processor, index, value)
  return ARDOUR.LuaAPI.set_processor_param(processor, index, value)
end

-- Sets the parameter shown as `name` to `normalized` through the host and checks the host
-- keeps it there.
function rh.set_by_name(processor, plugin, name, normalized)
  local index
  for i, shown in ipairs(rh.parameter_names(plugin)) do
    if shown == name then index = i - 1 end
  end
  assert(index ~= nil, "no parameter " .. name)
  rh.expect(rh.set_parameter(processor, index, normalized), name .. " set by the host")
  rh.expect_near(rh.parameter(processor, index), normalized, 1e-6, name .. " kept")
end

-- The factory program whose name is `name`, as Ardour lists it among the presets.
function rh.program(plugin, name)
  for preset in plugin:get_info():get_presets(false):iter() do
    if preset.label == name or preset.label:match("^%d+ %- (.*)$") == name then return preset end
  end
  return nil
end

-- True once Ardour has timing statistics for the processor, that is, it has run it for a
-- number of process cycles.
function rh.has_processed(processor)
  return (processor:to_insert():get_stats(0, 0, 0, 0))
end

-- Rolls the transport for `seconds` of wall-clock time, then stops it.
function rh.run_engine(session, seconds)
  session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
  session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(100000)
  return AudioEngine:running()
end

function rh.finish()
  close_session()
  print(failures == 0 and "RESULT: PASS" or ("RESULT: FAIL (" .. failures .. " failed)"))
  os.exit(failures == 0 and 0 or 1)
end

return rh
