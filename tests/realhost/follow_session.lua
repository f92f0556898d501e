-- SPDX-License-Identifier: MIT
-- Sets up the session of the one-track follow test: a "Voice" track with Cobaltmouth
-- Carrier first (following the voice in "Follow Scale", passing it on with "Mic Through",
-- publishing on bus 3) and Cobaltmouth after it on bus 3 (no consonant noise, so whatever
-- it sounds comes from the carrier). Both are switched on and the session is saved;
-- follow_test.sh then puts a sung voice on the track and exports the session.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))

rh.use_dummy_backend()
local session = rh.new_session("follow")
local voice = rh.add_stereo_track(session, "Voice")

-- Each plug-in goes in first, so the carrier, inserted last, runs before the vocoder.
local vocoder, vocoder_plugin = rh.insert_plugin(session, voice, "Cobaltmouth")
rh.set_by_name(vocoder, vocoder_plugin, "Carrier Bus", 2 / 3) -- "Bus 3"
rh.set_by_name(vocoder, vocoder_plugin, "Source", 0.0)        -- "Synth": the carrier from the bus
rh.set_by_name(vocoder, vocoder_plugin, "Consonants", 0.0)

local carrier, carrier_plugin = rh.insert_plugin(session, voice, "Cobaltmouth Carrier")
rh.expect_equal(carrier_plugin:unique_id(), "1514368355", "carrier unique id 'ZCmc'")
rh.set_by_name(carrier, carrier_plugin, "Bus", 2 / 3)    -- "Bus 3"
rh.set_by_name(carrier, carrier_plugin, "Output", 1.0)   -- "Mic Through"
rh.set_by_name(carrier, carrier_plugin, "Play", 2 / 3)   -- "Follow Scale"

carrier:activate()
vocoder:activate()
rh.expect(carrier:active() and vocoder:active(), "both plug-ins switched on")
rh.expect(session:save_state("", false, false, false, false, false) == 0, "session saved")
rh.finish()
