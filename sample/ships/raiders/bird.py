# Raider with disruptor banks (saved on Windows, CR LF line ends).
import App

def LoadPropertySet(pObj):
	prop = App.PhaserProperty_Create("Disruptor Bank")
	prop.SetMaxCondition(1000.0)
	prop.SetMaxDamage(350.0)
	prop.SetMaxDamageDistance(60.0)
	prop.SetMaxCharge(5.0)
	prop.SetMinFiringCharge(3.0)
	prop.SetRechargeRate(0.08)
	prop.SetNormalDischargeRate(1.0)
	prop.SetCooldownTime(0.5)
	pObj.AddToSet("Scene Root", prop)
