# Heavy cruiser: hull, shields, torpedoes and engines.
import App

def LoadPropertySet(pObj):
	prop = App.HullProperty_Create("Hull")
	prop.SetMaxCondition(12000.0)
	prop.SetRepairComplexity(2.0)
	pObj.AddToSet("Scene Root", prop)

	prop = App.ShieldProperty_Create("Shield Generator")
	prop.SetMaxCondition(4000.0)
	prop.SetMaxShields(prop.FRONT_SHIELDS, 9000.0)
	prop.SetMaxShields(prop.REAR_SHIELDS, 6000.0)
	prop.SetShieldChargePerSecond(prop.FRONT_SHIELDS, 12.5)
	prop.SetShieldChargePerSecond(prop.REAR_SHIELDS, 8.0)
	pObj.AddToSet("Scene Root", prop)

	prop = App.TorpedoSystemProperty_Create("Torpedoes")
	prop.SetMaxCondition(2400.0)
	prop.SetMaxTorpedoes(0, 120)
	prop.SetMaxTorpedoes(1, 24)
	prop.SetMaxReady(4)
	prop.SetReloadDelay(40.0)
	pObj.AddToSet("Scene Root", prop)

	prop = App.ImpulseEngineProperty_Create("Impulse Engines")
	prop.SetMaxAccel(1.8)
	prop.SetMaxAngularAccel(0.12)
	prop.SetMaxSpeed(7.5)
	prop.SetMaxAngularVelocity(0.25)
	pObj.AddToSet("Scene Root", prop)
