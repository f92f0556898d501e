-- SPDX-License-Identifier: MIT
-- Sets up the session of the LV2 sidechain test: a "Synth" track whose output feeds only
-- the sidechain of the LV2 Cobaltmouth on a "Voice" track ("Carrier Input" on "Sidechain",
-- no consonant noise, formant moved), saves it, then closes and reopens it and checks that
-- the values and the sidechain came back. lv2_sidechain_test.sh then puts the audio files
-- on the tracks and exports the session.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))

-- The control number (what Ardour's parameter calls take) of the control port shown as
-- `name`; an LV2 plug-in's descriptors go by port index, its controls from 0.
local function index_of(plugin, name)
  for c = 0, plugin:parameter_count() - 1 do
    local port = plugin:nth_parameter(c, true)
    if plugin:parameter_is_control(port) then
      local _, described = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
      if described[2].label == name then return c end
    end
  end
  error("no parameter " .. name)
end

-- LV2 control ports hold plain values.
local settings = {{"Consonants", 0.0}, {"Formant", 3.0}, {"Source", 0.0}, {"Carrier Input", 0.0},
                  {"Carrier Bus", 3.0}}

local function check_settings(processor, plugin, what)
  for _, s in ipairs(settings) do
    rh.expect_near(rh.parameter(processor, index_of(plugin, s[1])), s[2], 1e-6, s[1] .. " " .. what)
  end
end

local function sidechain_of(processor)
  local sidechain = processor:to_insert():sidechain_input()
  assert(sidechain and not sidechain:isnil(), "the vocoder has no sidechain")
  return sidechain
end

rh.use_dummy_backend()
local session = rh.new_session("lv2chain")
local synth = rh.add_stereo_track(session, "Synth")
local voice = rh.add_stereo_track(session, "Voice")

local vocoder = ARDOUR.LuaAPI.new_plugin(session, "urn:cobaltmouth:vocoder", ARDOUR.PluginType.LV2, "")
assert(not vocoder:isnil(), "Ardour finds no LV2 plug-in urn:cobaltmouth:vocoder")
assert(voice:add_processor_by_index(vocoder, 0, nil, true) == 0, "cannot insert the vocoder")
local plugin = vocoder:to_insert():plugin(0)
rh.expect_equal(plugin:name(), "Cobaltmouth", "LV2 plug-in name")
for _, s in ipairs(settings) do
  rh.expect(rh.set_parameter(vocoder, index_of(plugin, s[1]), s[2]), s[1] .. " set by the host")
end

-- The synth goes to the vocoder's sidechain and nowhere else.
rh.expect(voice:add_sidechain(vocoder), "sidechain added")
local sidechain = sidechain_of(vocoder)
rh.expect_equal(sidechain:n_ports():n_audio(), 2, "two sidechain inputs")
synth:output():disconnect_all(nil)
for c = 0, 1 do
  rh.expect_equal(sidechain:connect(sidechain:audio(c), "Synth/audio_out " .. (c + 1), nil), 0,
                  "synth channel " .. (c + 1) .. " to the sidechain")
end
vocoder:activate()
rh.expect(vocoder:active(), "vocoder switched on")

session = rh.reopen_session(session)
voice = rh.route(session, "Voice")
local reopened, reopened_plugin = rh.first_plugin(voice)
rh.expect_equal(reopened_plugin:name(), "Cobaltmouth", "the vocoder came back")
check_settings(reopened, reopened_plugin, "after reopening")
rh.expect(reopened:active(), "still switched on")
local port = sidechain_of(reopened):audio(0)
rh.expect(port:connected_to("Synth/audio_out 1"), "the sidechain still hears the synth")
rh.expect(session:save_state("", false, false, false, false, false) == 0, "session saved")
rh.finish()
