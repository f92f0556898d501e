-- SPDX-License-Identifier: MIT
-- Sets up the session of the carrier test: a MIDI track "Keys" with Cobaltmouth Carrier on
-- bus 3 (its own output muted) and a "Voice" track with Cobaltmouth reading bus 3 (no
-- consonant noise, so whatever it sounds comes from the carrier). Both plug-ins are
-- switched on and the session is saved; carrier_test.sh then puts a chord on the MIDI
-- track and a voice on the audio track and exports the session.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))

rh.use_dummy_backend()
local session = rh.new_session("carrier")
local midi = ARDOUR.DataType("midi")
local audio = ARDOUR.DataType("audio")
local tracks = session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), true,
                                      ARDOUR.PluginInfo(), nil, nil, 1, "Keys",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                      true, false)
rh.expect_equal(tracks:size(), 1, "MIDI track added")
local keys = tracks:front()
local voice = rh.add_stereo_track(session, "Voice")

local carrier, carrier_plugin = rh.insert_plugin(session, keys, "Cobaltmouth Carrier")
rh.expect_equal(carrier_plugin:get_info().creator, "ZEMBRA7", "carrier vendor")
rh.expect_equal(carrier_plugin:unique_id(), "1514368355", "carrier unique id 'ZCmc'")
rh.expect(carrier_plugin:get_info():is_instrument(), "Ardour takes the carrier for an instrument")
rh.set_by_name(carrier, carrier_plugin, "Bus", 2 / 3)    -- "Bus 3"
rh.set_by_name(carrier, carrier_plugin, "Output", 1.0)   -- "Mute": only the vocoder reaches master

local vocoder, vocoder_plugin = rh.insert_plugin(session, voice, "Cobaltmouth")
rh.set_by_name(vocoder, vocoder_plugin, "Carrier Bus", 2 / 3) -- "Bus 3"
rh.set_by_name(vocoder, vocoder_plugin, "Source", 0.0)        -- "Synth": the carrier from the bus
rh.set_by_name(vocoder, vocoder_plugin, "Consonants", 0.0)

carrier:activate()
vocoder:activate()
rh.expect(carrier:active() and vocoder:active(), "both plug-ins switched on")
rh.expect(session:save_state("", false, false, false, false, false) == 0, "session saved")
rh.finish()
