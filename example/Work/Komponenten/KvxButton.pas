unit KvxButton;

interface

uses
  System.Classes, Vcl.StdCtrls;

type
  TKvxButton = class(TButton)
  end;

procedure Register;

implementation

procedure Register;
begin
  RegisterComponents('Kvx', [TKvxButton]);
end;

end.
