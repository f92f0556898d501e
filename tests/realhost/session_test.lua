-- SPDX-License-Identifier: MIT
-- Cobaltmouth in a real Ardour session: inserted as an LXVST plug-in on a stereo track,
-- its parameters and programs seen by the host, switched on and run by the engine, and
-- found again after the session is saved and reopened.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))

local names = {"Output", "Carrier Bus", "Mic Input", "Mic Gain", "Bands", "Formant", "Hold",
               "Focus", "Attack", "Release", "Gate", "Consonants", "Source", "Carrier",
               "Dry Mic", "Drive", "Width", "Low Bands", "Lo-Mid", "Hi-Mid", "High Bands"}
local programs = {"Robot", "Daft Robot", "Choir", "Whisper", "Mix Voice", "Giant", "Chipmunk",
                  "Alien", "Hold Pad", "Clear Talk"}

rh.use_dummy_backend()
local session = rh.new_session("conversation")
local track = rh.add_stereo_track(session, "Voice")
local processor, plugin = rh.insert_plugin(session, track, "Cobaltmouth")

local info = plugin:get_info()
rh.expect_equal(info.name, "Cobaltmouth", "name")
rh.expect_equal(info.creator, "ZEMBRA7", "vendor")
rh.expect_equal(info.category, "Effect", "category")
rh.expect_equal(plugin:unique_id(), "1514368372", "unique id 'ZCmt'")
rh.expect_equal(info.n_inputs:n_audio(), 2, "audio inputs")
rh.expect_equal(info.n_outputs:n_audio(), 2, "audio outputs")

rh.expect_equal(plugin:parameter_count(), #names, "parameter count")
local seen = rh.parameter_names(plugin)
for i, name in ipairs(names) do rh.expect_equal(seen[i], name, "parameter " .. (i - 1)) end

for i, name in ipairs(programs) do
  rh.expect(rh.program(plugin, name) ~= nil, "program " .. (i - 1) .. " " .. name)
end

rh.expect(not rh.has_processed(processor), "not processed before it is switched on")
processor:activate()
rh.expect(processor:active(), "switched on")
rh.expect(rh.run_engine(session, 1.5), "engine running after the first roll")
rh.expect(rh.has_processed(processor), "processed blocks")

-- Host-side changes while the engine keeps calling the plug-in.
rh.expect(plugin:load_preset(rh.program(plugin, "Giant")), "program Giant selected")
rh.expect_near(rh.parameter(processor, 5), 0.2083, 1e-3, "Giant's formant")
rh.expect_equal(rh.parameter(processor, 4), 0.5, "Giant's band count")
rh.expect(rh.set_parameter(processor, 16, 0.25), "width set by the host")
rh.expect(rh.run_engine(session, 1.0), "engine running after the second roll")
rh.expect_equal(rh.parameter(processor, 16), 0.25, "width kept")

session = rh.reopen_session(session)
local reopened, again = rh.first_plugin(rh.route(session, "Voice"))
rh.expect_equal(again:name(), "Cobaltmouth", "plug-in back after reopening")
rh.expect_equal(again:parameter_count(), #names, "parameter count after reopening")
rh.expect(reopened:active(), "still switched on after reopening")
rh.expect(rh.run_engine(session, 1.0), "engine running after reopening")

rh.finish()
